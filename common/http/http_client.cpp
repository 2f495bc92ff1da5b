/*
 * Runs one HTTP request over WinHTTP in asynchronous mode. Exchange::open checks the request,
 * opens the session, connection and request handles, and sends and receives the head through
 * State::run. run starts each WinHTTP operation and waits on the shared AsyncRequest for its
 * completion or for one deadline, which is fixed when open() begins. readBody then streams the
 * body into a sink, and fetch joins both steps and caps the body's size.
 */
#include "common/http/http_client.h"

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/core/text.h"
#include "common/http/async_request.h"
#include "common/http/url.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::http {
namespace {

using Clock = std::chrono::steady_clock;

// The size of the shared read buffer, and so the largest piece that is read at once and handed to
// a sink.
constexpr DWORD kChunkBytes = 256 * 1024;

// CR, LF and NUL would split or end a header line. The view is built with an explicit length of 3,
// because a plain C string would stop at the NUL and search only for CR and LF.
bool safeHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The header lines of WINHTTP_QUERY_RAW_HEADERS_CRLF, without the status line.
std::vector<Header> parseHeaders(std::string_view raw) {
  std::vector<Header> headers;
  bool statusLine = true;
  while (!raw.empty()) {
    const std::size_t end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 2);
    // std::exchange skips the first line, which is always the status line. Blank lines (the
    // closing CRLF pair) and lines without a colon are dropped, so "HTTP/1.1 200 OK\r\nA:
    // b\r\n\r\n" gives the single header {"A", "b"}.
    if (std::exchange(statusLine, false) || line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return headers;
}

std::optional<std::uint64_t> parseLength(std::string_view text) {
  // Only digits are accepted, at most 19 of them: the largest such number, 10^19 - 1, stays below
  // 2^64, so the loop cannot overflow. A signed value or one with 20 digits yields nullopt.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

Error timeLimitError(std::chrono::milliseconds limit) {
  char text[96];
  std::snprintf(text, sizeof text, "Zeitlimit von %lld ms überschritten", static_cast<long long>(limit.count()));
  return Error(text, ERROR_WINHTTP_TIMEOUT);
}

// Proxies: never for this machine; otherwise what the user set up for the system.
// WinHTTP sends no User-Agent header when the session has none.
Result<win::UniqueInternet> openSession(const Url& url, std::string_view userAgent) {
  const DWORD flags = WINHTTP_FLAG_ASYNC;
  const std::wstring agentText = toWide(userAgent);
  const wchar_t* agent = userAgent.empty() ? nullptr : agentText.c_str();
  if (isLoopbackHost(url.host)) {
    win::UniqueInternet session(
        ::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags));
    if (!session) return win::lastError();
    return session;
  }
  win::UniqueInternet session(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, flags));
  if (session) return session;
  // Only ERROR_INVALID_PARAMETER is taken to mean that the automatic access type is unknown; any
  // other failure ends here.
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return win::lastError();

  // Before Windows 8.1 there is no automatic mode: take the user's own proxy, else WinHTTP's.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (::WinHttpGetIEProxyConfigForCurrentUser(&config) && config.lpszProxy != nullptr) {
    session.reset(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, config.lpszProxy,
                                config.lpszProxyBypass != nullptr ? config.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS,
                                flags));
  } else {
    session.reset(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, flags));
  }
  // The error is kept before the strings are freed, so the GlobalFree calls below cannot replace
  // it.
  const DWORD error = session ? ERROR_SUCCESS : ::GetLastError();
  // WinHttpGetIEProxyConfigForCurrentUser allocates each of these strings with GlobalAlloc, so all
  // three are freed whichever session was opened, the unused auto-config URL included.
  for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
    if (text != nullptr) ::GlobalFree(text);
  }
  if (!session) return win::systemError(error);
  return session;
}

}  // namespace

// A linear search in arrival order, so the first of several repeated headers wins.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equalsIgnoringAsciiCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Everything one exchange owns: its time limit and deadline, its WinHTTP handles, the AsyncRequest
// shared with WinHTTP's threads, and the parsed Response.
struct Exchange::State {
  std::chrono::milliseconds limit{0};
  Clock::time_point deadline;
  std::string requestUrl;
  // Closed in reverse order: the request first.
  win::UniqueInternet session;
  win::UniqueInternet connection;
  win::UniqueInternet request;
  std::shared_ptr<detail::AsyncRequest> async;
  Response response;

  // WinHTTP's own time-outs are set from the deadline below, so when one of them fires (Wine
  // passes the socket's WSAETIMEDOUT through) it is our time limit that ran out.
  Error platformError(DWORD code) const {
    // Any failure that happens after the deadline counts as the time-limit error, whatever code
    // WinHTTP gave.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT || Clock::now() >= deadline) return timeLimitError(limit);
    return win::systemError(code);
  }

  // WinHTTP's own time-outs are only a second line: under Wine they do not fire while a server
  // stays silent or trickles, so the wait in run() is what holds the limit.
  void limitOperation() {
    // The remaining time is rounded up and clamped to between 1 ms and INT_MAX. With 0.3 ms left
    // the time-outs become 1 ms, so a nearly spent deadline is never passed as zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ms = static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
    ::WinHttpSetTimeouts(request.get(), ms, ms, ms, ms);
    DWORD responseTimeout = static_cast<DWORD>(ms);
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
  }

  // Starts one asynchronous operation and waits for its completion until the deadline.
  template <typename Start>
  Result<detail::Completion> run(Start start) {
    if (Clock::now() >= deadline) return timeLimitError(limit);
    limitOperation();
    // arm() must come before start(). wait() returns only completions reported since arm(), and
    // WinHTTP can report one on a worker thread before start() has returned.
    async->arm();
    // A FALSE from start() means the operation never began, so its error is read from the thread
    // rather than from a completion.
    if (!start()) return platformError(::GetLastError());
    std::optional<detail::Completion> completion = async->wait(deadline);
    if (!completion) return timeLimitError(limit);
    if (completion->event == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return platformError(completion->error);
    return *completion;
  }

  // Wine knows no WINHTTP_OPTION_URL; there the redirects that WinHTTP reported tell the way.
  std::string finalUrl() {
    DWORD size = 0;
    ::WinHttpQueryOption(request.get(), WINHTTP_OPTION_URL, nullptr, &size);
    if (size > 0) {
      std::wstring url(size / sizeof(wchar_t) + 1, L'\0');
      if (::WinHttpQueryOption(request.get(), WINHTTP_OPTION_URL, url.data(), &size)) return fromWide(url.c_str());
    }
    std::string url = requestUrl;
    for (const std::string& location : async->redirects()) url = resolveReference(url, location);
    return url;
  }

  // Fills the Response once WinHttpReceiveResponse has completed: the status code, the headers,
  // the length and the final URL.
  Status readHead() {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return win::lastError();
    }
    response.status = static_cast<int>(status);

    size = 0;
    ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                               &size, WINHTTP_NO_HEADER_INDEX)) {
      return win::lastError();
    }
    response.headers = parseHeaders(fromWide(raw.c_str(), size / sizeof(wchar_t)));
    // A Content-Length that is not plain digits leaves contentLength empty. readBody then treats
    // the body as one of unknown length.
    if (auto length = response.header("Content-Length")) response.contentLength = parseLength(*length);

    response.finalUrl = finalUrl();
    return {};
  }
};

Exchange::Exchange(std::unique_ptr<State> state) : state_(std::move(state)) {}
Exchange::Exchange(Exchange&&) noexcept = default;
Exchange& Exchange::operator=(Exchange&&) noexcept = default;
Exchange::~Exchange() = default;

const Response& Exchange::response() const { return state_->response; }

Result<Exchange> Exchange::open(const Request& request) {
  auto state = std::make_unique<State>();
  state->limit = request.timeLimit;
  // The deadline is fixed before anything else, so checking, connecting, sending and receiving the
  // head all count against the same limit.
  state->deadline = Clock::now() + request.timeLimit;
  if (request.timeLimit.count() <= 0) return Error("Kein Zeitlimit für die HTTP-Anfrage angegeben");

  state->requestUrl = request.url;
  Result<Url> url = parseUrl(request.url);
  if (!url) return url.error();
  // The method goes raw into the request line, so it must be non-empty and free of blanks, CR, LF
  // and NUL.
  if (request.method.empty() || !safeHeaderText(request.method) || request.method.find(' ') != std::string::npos) {
    return Error("Ungültige HTTP-Methode: " + request.method);
  }
  std::wstring headerBlock;
  for (const Header& h : request.headers) {
    // A colon in a name would move the split between name and value. CR or LF in either part would
    // start a new header line.
    if (h.name.empty() || !safeHeaderText(h.name) || !safeHeaderText(h.value) || h.name.find(':') != std::string::npos) {
      return Error("Ungültiger HTTP-Header: " + h.name);
    }
    // All headers go into one block of "Name: value\r\n" lines, added in a single call. ADD
    // together with REPLACE replaces a header that WinHTTP already has of that name and adds it
    // otherwise.
    headerBlock += toWide(h.name + ": " + h.value + "\r\n");
  }
  // WinHttpSendRequest takes the body's length as a DWORD, so a longer body cannot be sent in one
  // call.
  if (request.body.size() > MAXDWORD) return Error("HTTP-Anfrage ist zu groß");

  Result<win::UniqueInternet> session = openSession(*url, request.userAgent);
  if (!session) return session.error();
  state->session = std::move(*session);

  state->connection.reset(::WinHttpConnect(state->session.get(), toWide(url->host).c_str(), url->port, 0));
  if (!state->connection) return win::lastError();
  state->request.reset(::WinHttpOpenRequest(state->connection.get(), toWide(request.method).c_str(),
                                            toWide(url->pathAndQuery).c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            url->scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!state->request) return win::lastError();
  if (!headerBlock.empty() &&
      !::WinHttpAddRequestHeaders(state->request.get(), headerBlock.c_str(), static_cast<DWORD>(headerBlock.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return win::lastError();
  }

  auto async = detail::AsyncRequest::attach(state->request.get());
  if (!async) return async.error();
  state->async = std::move(*async);
  // The body is copied into the shared state rather than passed from `request`, so its lifetime
  // follows the handle and not this call.
  state->async->requestBody = request.body;
  state->async->buffer.resize(kChunkBytes);

  HINTERNET handle = state->request.get();
  detail::AsyncRequest& shared = *state->async;
  // The whole body goes in this one call: the total length and the length of the optional data are
  // the same. An empty body passes no data pointer.
  const auto sent = state->run([&] {
    const DWORD length = static_cast<DWORD>(shared.requestBody.size());
    return ::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                length == 0 ? WINHTTP_NO_REQUEST_DATA : shared.requestBody.data(), length, length, 0);
  });
  if (!sent) return sent.error();
  const auto head = state->run([&] { return ::WinHttpReceiveResponse(handle, nullptr); });
  if (!head) return head.error();
  if (Status read = state->readHead(); !read) return read.error();
  return Exchange(std::move(state));
}

Status Exchange::readBody(const BodySink& sink) {
  HINTERNET handle = state_->request.get();
  detail::AsyncRequest& shared = *state_->async;
  // A body without a length (read until the server closes) is read as far as it has come:
  // under Wine a read of a whole buffer of such a body waits on our own thread until the buffer
  // is full, past any time limit, when the server trickles.
  const bool lengthKnown = state_->response.contentLength.has_value();
  // Each pass reads one piece into the shared buffer and hands it to the sink. A read of 0 bytes,
  // or 0 bytes available, ends the body.
  for (;;) {
    // One read per piece otherwise: asking for what is available first costs a second round
    // trip per piece, and the answer is often a single TLS record, which made large downloads crawl.
    DWORD wanted = static_cast<DWORD>(shared.buffer.size());
    if (!lengthKnown) {
      const auto available = state_->run([&] { return ::WinHttpQueryDataAvailable(handle, nullptr); });
      if (!available) return available.error();
      if (available->bytes == 0) return {};
      // A read never asks for more than has arrived or more than the buffer holds. With 3000 bytes
      // available and a 256 KiB buffer, the read asks for 3000.
      wanted = std::min(available->bytes, wanted);
    }
    const auto read = state_->run([&] { return ::WinHttpReadData(handle, shared.buffer.data(), wanted, nullptr); });
    if (!read) return read.error();
    if (read->bytes == 0) return {};
    // The view points into the shared buffer, which the next read overwrites, so a sink must copy
    // whatever it keeps.
    if (Status taken = sink(std::string_view(shared.buffer.data(), read->bytes)); !taken) return taken;
  }
}

Result<Reply> fetch(const Request& request, std::size_t maxBodyBytes) {
  Result<Exchange> exchange = Exchange::open(request);
  if (!exchange) return exchange.error();
  Reply reply{exchange->response(), {}};
  Status read = exchange->readBody([&](std::string_view chunk) -> Status {
    // reply.body never grows past maxBodyBytes, so the subtraction cannot wrap. With a limit of
    // 10, 8 bytes held and a 3-byte piece, 3 > 2 stops the read with an error.
    if (chunk.size() > maxBodyBytes - reply.body.size()) {
      return Error("Antwort ist länger als " + std::to_string(maxBodyBytes) + " Bytes");
    }
    reply.body.append(chunk);
    return {};
  });
  if (!read) return read.error();
  return reply;
}

}  // namespace torvanel::http
