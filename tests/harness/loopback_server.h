#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/core/result.h"

namespace torvanel::testing {

// A TCP server on 127.0.0.1 that runs a handler on its own thread for every connection.
// The server owns the client sockets: it closes each one when its handler returns.
class LoopbackServer {
 public:
  using Handler = std::function<void(SOCKET client)>;

  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on `port` (0: any free port) and starts accepting.
  Status start(std::uint16_t port, Handler handler);
  std::uint16_t port() const { return port_; }
  // Closes the listener and shuts every open connection down, so that handlers blocked in
  // recv or send return at once; then waits for all handlers. Safe to call twice.
  void stop();

  // For handlers that wait: sleeps up to `duration`, returns true early when the server stops.
  bool waitForStop(std::chrono::milliseconds duration) const;
  bool stopping() const { return stopping_; }
  std::size_t connectionCount() const { return accepted_; }

 private:
  void acceptLoop();

  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  Handler handler_;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> handlers_;
};

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;  // at most the limit given to httpExchange
  bool bodyTruncated = false;
};

// Reads one request (head, then a body by Content-Length); nullopt when the peer closes,
// the time runs out or the request is malformed.
std::optional<HttpRequest> readHttpRequest(SOCKET socket, std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Sends every byte; false when the connection fails first.
bool sendAll(SOCKET socket, std::string_view data);
// A whole response with Content-Length and Connection: close.
std::string httpResponseText(int status, std::string_view body, std::string_view contentType = "application/json");

// Connects to 127.0.0.1:`port`, sends `rawRequest` and reads until the peer closes, the time
// runs out (for the whole exchange) or `maxBytes` have come.
struct RawExchange {
  bool connected = false;
  bool timedOut = false;
  std::string received;
};
RawExchange rawExchange(std::uint16_t port, std::string_view rawRequest, std::chrono::milliseconds timeout,
                        std::size_t maxBytes = 1 << 20);
// One HTTP/1.1 request without a body; nullopt when nothing that parses as a response came.
std::optional<HttpResponse> httpExchange(std::uint16_t port, std::string_view method, std::string_view path,
                                         std::chrono::milliseconds timeout, std::size_t maxBody = 1 << 20);
// Parses a response as far as it came (head complete; body cut at the data's end).
std::optional<HttpResponse> parseHttpResponse(std::string_view raw);

}  // namespace torvanel::testing
