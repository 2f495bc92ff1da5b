#include "tests/harness/loopback_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::testing {
namespace {

using Clock = std::chrono::steady_clock;

void startWinsock() {
  // A function-local static runs WSAStartup once per process, even when threads race; later calls
  // do nothing.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Trailing CR is stripped as well as blanks, so "  Wert \r" becomes "Wert".
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Waits until the socket can be read (or has failed or closed); false when the time ran out.
bool waitReadable(SOCKET socket, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  // A deadline that has already passed fails without calling select.
  if (left.count() <= 0) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
  // A readable result also covers a closed or failed socket, so the next recv returns 0 or an
  // error rather than blocking.
  return ::select(0, &readable, nullptr, nullptr, &tv) > 0;
}

// Header lines after the first line of a head, keyed by lower-case name.
std::map<std::string, std::string> parseHeaders(std::string_view head) {
  std::map<std::string, std::string> headers;
  std::size_t pos = head.find("\r\n");
  // Begins after the first line and stops once no line follows. Lines without a colon are skipped,
  // and for a repeated name the last one wins.
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) headers[toLowerAscii(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    pos = end;
  }
  return headers;
}

std::optional<std::size_t> contentLength(const std::map<std::string, std::string>& headers) {
  const auto it = headers.find("content-length");
  if (it == headers.end()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(it->second.c_str(), &end, 10);
  // Rejects an empty value or one with trailing characters: "5" gives 5, "5x" gives nullopt.
  if (end == it->second.c_str() || *end != '\0') return std::nullopt;
  return static_cast<std::size_t>(value);
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any code not listed gets the generic phrase "Status".
    default: return "Status";
  }
}

}  // namespace

// Stopping first ensures every thread is joined before the members they use are destroyed.
LoopbackServer::~LoopbackServer() { stop(); }

Status LoopbackServer::start(std::uint16_t port, Handler handler) {
  startWinsock();
  // The handler is stored before the accept thread starts, so that thread never sees it empty.
  handler_ = std::move(handler);
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return Error::wrap("socket", win::systemError(::WSAGetLastError()));
  // Only this server may hold the port: a second server on it must fail, not share it.
  BOOL exclusive = TRUE;
  ::setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // Fails when, for example, the port is held exclusively elsewhere. The listener is reset to
  // INVALID_SOCKET so that stop does not close it twice.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, SOMAXCONN) != 0) {
    const int code = ::WSAGetLastError();
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
    return Error::wrap("bind 127.0.0.1:" + std::to_string(port), win::systemError(code));
  }
  int length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // Reads back the bound port, which is the only way to learn it when 0 was requested.
  port_ = ::ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return {};
}

void LoopbackServer::acceptLoop() {
  while (!stopping_) {
    // Polling keeps the loop independent of whether closing the listener wakes a blocked accept.
    if (!waitReadable(listener_, Clock::now() + std::chrono::milliseconds(50))) continue;
    SOCKET client = ::accept(listener_, nullptr, nullptr);
    // A failed accept is skipped and the loop polls again.
    if (client == INVALID_SOCKET) continue;
    std::lock_guard lock(mutex_);
    // stop takes this same lock to set stopping_ and shut sockets down. A client accepted after
    // that pass is closed here instead of getting a handler that nothing would wake.
    if (stopping_) {
      ::closesocket(client);
      break;
    }
    ++accepted_;
    open_.push_back(client);
    // The handler removes its socket from open_ under the lock before closing it, so stop never
    // shuts down a socket that is already closed.
    handlers_.emplace_back([this, client] {
      handler_(client);
      std::lock_guard inner(mutex_);
      open_.erase(std::remove(open_.begin(), open_.end(), client), open_.end());
      ::closesocket(client);
    });
  }
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // exchange returns the old value, so only a repeated call after the listener has been closed
    // returns early.
    if (stopping_.exchange(true) && listener_ == INVALID_SOCKET) return;
    // SD_BOTH makes blocked recv calls in handlers return.
    for (SOCKET client : open_) ::shutdown(client, SD_BOTH);
  }
  stopped_.notify_all();
  // The accept thread is joined before the listener is closed, so it never polls a closed socket.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listener_ != INVALID_SOCKET) {
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  std::vector<std::thread> handlers;
  {
    std::lock_guard lock(mutex_);
    // Handlers are joined outside the lock, because each one takes mutex_ as it finishes; joining
    // under the lock would deadlock.
    handlers.swap(handlers_);
  }
  for (std::thread& handler : handlers) handler.join();
}

bool LoopbackServer::waitForStop(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  // Returns true as soon as stop sets stopping_, and false only after the full duration passes.
  return stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

std::optional<HttpRequest> readHttpRequest(SOCKET socket, std::chrono::milliseconds timeout) {
  constexpr std::size_t kMaxHead = 64 * 1024;
  constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
  const auto deadline = Clock::now() + timeout;
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buffer[8192];
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // A single deadline covers the whole request. A head still unfinished past 64 KiB is rejected.
    if (data.size() > kMaxHead || !waitReadable(socket, deadline)) return std::nullopt;
    const int got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, got);
  }
  HttpRequest request;
  const std::string_view head(data.data(), headEnd);
  const std::string_view firstLine = head.substr(0, head.find("\r\n"));
  const std::size_t space1 = firstLine.find(' ');
  // The first two spaces split the request line: "POST /api/x?y=1 HTTP/1.1" gives method POST and
  // path /api/x?y=1, query included.
  const std::size_t space2 = firstLine.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 == std::string_view::npos || space2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(firstLine.substr(0, space1));
  request.path = std::string(firstLine.substr(space1 + 1, space2 - space1 - 1));
  request.headers = parseHeaders(head);
  // Bytes already read past the blank line are the start of the body.
  request.body = data.substr(headEnd + 4);
  // A missing or invalid Content-Length means no body is read.
  const std::size_t wanted = contentLength(request.headers).value_or(0);
  if (wanted > kMaxBody) return std::nullopt;
  while (request.body.size() < wanted) {
    if (!waitReadable(socket, deadline)) return std::nullopt;
    const int got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    request.body.append(buffer, got);
  }
  // Drops bytes beyond the announced length: "hello+extra" with length 5 becomes "hello".
  request.body.resize(wanted);
  return request;
}

bool sendAll(SOCKET socket, std::string_view data) {
  while (!data.empty()) {
    // Sends at most 1 MiB at a time, so the count always fits in an int. A partial send continues
    // from where it stopped.
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
    const int sent = ::send(socket, data.data(), chunk, 0);
    if (sent <= 0) return false;
    data.remove_prefix(sent);
  }
  return true;
}

std::string httpResponseText(int status, std::string_view body, std::string_view contentType) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  text += "Content-Type: " + std::string(contentType) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

RawExchange rawExchange(std::uint16_t port, std::string_view rawRequest, std::chrono::milliseconds timeout,
                        std::size_t maxBytes) {
  startWinsock();
  RawExchange result;
  const auto deadline = Clock::now() + timeout;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return result;
  u_long nonBlocking = 1;
  ::ioctlsocket(socket, FIONBIO, &nonBlocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval tv{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
    const int ready = ::select(0, nullptr, &writable, &failed, &tv);
    int error = 0;
    int length = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    // Writable with no SO_ERROR means connected. A refused connect lands in the failed set or sets
    // the error, and timedOut is set only when select ran out of time.
    if (ready <= 0 || !FD_ISSET(socket, &writable) || error != 0) {
      result.timedOut = ready == 0;
      ::closesocket(socket);
      return result;
    }
  }
  result.connected = true;
  nonBlocking = 0;
  ::ioctlsocket(socket, FIONBIO, &nonBlocking);
  if (sendAll(socket, rawRequest)) {
    char buffer[65536];
    // Reads until maxBytes, the peer's close or the deadline, whichever comes first.
    while (result.received.size() < maxBytes) {
      if (!waitReadable(socket, deadline)) {
        result.timedOut = true;
        break;
      }
      const int want = static_cast<int>(std::min<std::size_t>(sizeof buffer, maxBytes - result.received.size()));
      const int got = ::recv(socket, buffer, want, 0);
      if (got <= 0) break;
      result.received.append(buffer, got);
    }
  }
  ::closesocket(socket);
  return result;
}

std::optional<HttpResponse> parseHttpResponse(std::string_view raw) {
  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos || raw.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::string_view head = raw.substr(0, headEnd);
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  HttpResponse response;
  // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
  response.status = std::atoi(std::string(head.substr(space + 1, 3)).c_str());
  response.headers = parseHeaders(head);
  response.body = std::string(raw.substr(headEnd + 4));
  const auto length = contentLength(response.headers);
  if (length && response.body.size() > *length) response.body.resize(*length);
  // With a Content-Length, the body is truncated when fewer bytes arrived; extra bytes were
  // already cut above.
  response.bodyTruncated = length ? response.body.size() < *length : false;
  return response;
}

std::optional<HttpResponse> httpExchange(std::uint16_t port, std::string_view method, std::string_view path,
                                         std::chrono::milliseconds timeout, std::size_t maxBody) {
  const std::string request = std::string(method) + " " + std::string(path) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  // The read limit adds 64 KiB to maxBody to leave room for the head.
  const RawExchange exchange = rawExchange(port, request, timeout, maxBody + 64 * 1024);
  std::optional<HttpResponse> response = parseHttpResponse(exchange.received);
  // Hitting the timeout or the read limit marks the body truncated only when no Content-Length was
  // given; otherwise the length check above has already decided.
  if (response && !response->bodyTruncated && (exchange.timedOut || exchange.received.size() >= maxBody + 64 * 1024)) {
    // No Content-Length: the body only ends when the peer closes.
    response->bodyTruncated = !response->headers.contains("content-length");
  }
  return response;
}

}  // namespace torvanel::testing
