#include "tests/harness/desktop_standin/status_server.h"

#include <algorithm>

namespace torvanel::standin {
namespace {

using namespace std::chrono_literals;

// 100 MiB (104857600 bytes), the Content-Length announced by the Huge reply.
constexpr std::size_t kHugeBodySize = 100u * 1024 * 1024;

// The peer reads our answer to the end before it sees the close.
void finishSending(SOCKET client) { ::shutdown(client, SD_SEND); }

}  // namespace

Status StatusServer::start() {
  // Set before the port opens, so readyAfterMs is measured from the start of listening.
  listeningSince_ = std::chrono::steady_clock::now();
  return server_.start(static_cast<std::uint16_t>(behaviour_.port), [this](SOCKET client) { serve(client); });
}

void StatusServer::serve(SOCKET client) {
  using testing::StatusMode;
  switch (behaviour_.mode) {
    case StatusMode::Close:
      // Returning at once lets the LoopbackServer close the connection without sending a byte.
      return;
    case StatusMode::Silent:
      // Keeps the connection open and silent until the server stops.
      server_.waitForStop(24h);
      return;
    case StatusMode::Garbage:
      testing::sendAll(client, std::string_view("\x16\x03\x01 garbage \xff\xfe no http here\r\n\r\n", 35));
      finishSending(client);
      return;
    default:
      break;
  }
  const std::optional<testing::HttpRequest> request = testing::readHttpRequest(client);
  // An unreadable or timed-out request gets no answer; the connection is just closed.
  if (!request) return;
  journal_.event("request", {{"method", request->method}, {"path", request->path}});
  // The delay ends early when the server stops, and then no answer is sent.
  if (behaviour_.delayMs > 0 && server_.waitForStop(std::chrono::milliseconds(behaviour_.delayMs))) return;
  if (request->method == "GET" && request->path == "/api/status") {
    answerStatus(client);
  } else if (request->method == "POST" && request->path == "/api/shutdown") {
    answerAndExit(client, 200, true);
  } else if (request->method == "POST" && request->path == "/api/system/shutdown-for-update") {
    const int status = behaviour_.shutdownForUpdateStatus;
    // Only a 2xx status grants the exit. For example, 409 sends {"ok":false} and the process keeps
    // running.
    answerAndExit(client, status, status >= 200 && status < 300);
  } else {
    testing::sendAll(client, testing::httpResponseText(404, R"({"error":"not found"})"));
    finishSending(client);
  }
}

void StatusServer::answerStatus(SOCKET client) {
  using testing::StatusMode;
  const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
  switch (behaviour_.mode) {
    case StatusMode::NotJson:
      testing::sendAll(client, testing::httpResponseText(200, "<html>not json</html>", "text/html"));
      break;
    case StatusMode::Endless: {
      const std::string prefix = "{\"ok\":true,\"appServerVersion\":\"" + behaviour_.appServerVersion + "\",\"padding\":\"";
      // Without Content-Length and with Connection: close, the body has no announced end. The 64
      // KiB chunks keep coming until the server stops or a send fails.
      if (!testing::sendAll(client, okHead + "\r\n" + prefix)) break;
      const std::string chunk(64 * 1024, 'x');
      while (!server_.stopping() && testing::sendAll(client, chunk)) {
      }
      break;
    }
    case StatusMode::Huge: {
      const std::string prefix = "{\"ok\":true,\"appServerVersion\":\"" + behaviour_.appServerVersion + "\",\"padding\":\"";
      const std::string suffix = "\"}";
      // The padding is sized so that prefix, padding and suffix together match the announced
      // length exactly: 104857600 minus the prefix length minus 2.
      if (!testing::sendAll(client, okHead + "Content-Length: " + std::to_string(kHugeBodySize) + "\r\n\r\n" + prefix)) break;
      const std::string chunk(256 * 1024, 'x');
      std::size_t left = kHugeBodySize - prefix.size() - suffix.size();
      // If the server stops mid-way, the suffix is still sent, and the body is then shorter than
      // announced.
      while (left > 0 && !server_.stopping()) {
        const std::size_t now = std::min(left, chunk.size());
        if (!testing::sendAll(client, std::string_view(chunk).substr(0, now))) return;
        left -= now;
      }
      testing::sendAll(client, suffix);
      break;
    }
    default: {
      // With readyAfterMs 500, a request 200 ms after start gets ok false even when behaviour_.ok
      // is true.
      const bool ready = std::chrono::steady_clock::now() - listeningSince_ >= std::chrono::milliseconds(behaviour_.readyAfterMs);
      const nlohmann::json body{{"ok", behaviour_.ok && ready}, {"appServerVersion", behaviour_.appServerVersion}};
      testing::sendAll(client, testing::httpResponseText(behaviour_.statusCode, body.dump()));
      break;
    }
  }
  finishSending(client);
}

void StatusServer::answerAndExit(SOCKET client, int status, bool exit) {
  testing::sendAll(client, testing::httpResponseText(status, exit ? R"({"ok":true})" : R"({"ok":false})"));
  finishSending(client);
  // The event is set only after the reply is sent and the sending side is shut down, so the client
  // reads the answer before the process ends.
  if (exit) ::SetEvent(exitRequested_);
}

}  // namespace torvanel::standin
