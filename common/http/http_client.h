#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"

namespace torvanel::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  std::vector<Header> headers;
  std::string userAgent;  // empty: no User-Agent header at all
  std::string body;       // sent as is, with its Content-Length (0 for an empty POST)
  // For the whole exchange: connecting, sending, the answer's headers and reading its body.
  std::chrono::milliseconds timeLimit{0};
};

struct Response {
  int status = 0;
  std::string finalUrl;         // after the redirects that the client followed
  std::vector<Header> headers;  // in the order received
  std::optional<std::uint64_t> contentLength;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Receives the body piece by piece; an error stops the exchange and is returned unchanged.
using BodySink = std::function<Status(std::string_view chunk)>;

struct Reply {
  Response response;
  std::string body;
};

// One request and its answer over WinHTTP. open() returns once the answer's headers are in, so
// that the caller can look at the status before taking the body. The time limit runs from
// open() until the body has been read, and holds however slowly a server sends. Errors of
// WinHTTP carry its own message and code (Error::systemCode()); running out of time gives
// "Zeitlimit von %d ms überschritten" with the code ERROR_WINHTTP_TIMEOUT.
class Exchange {
 public:
  static Result<Exchange> open(const Request& request);

  Exchange(Exchange&&) noexcept;
  Exchange& operator=(Exchange&&) noexcept;
  ~Exchange();

  const Response& response() const;
  // Streams the body into `sink` in pieces of at most 256 KiB. Call it once.
  Status readBody(const BodySink& sink);

  struct State;

 private:
  explicit Exchange(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole answer with its body; a body longer than maxBodyBytes is an error.
Result<Reply> fetch(const Request& request, std::size_t maxBodyBytes);

}  // namespace torvanel::http
