/*
 * Tests LoopbackServer and its HTTP helpers over real loopback sockets. The first test checks that
 * stop() releases handlers blocked in recv and closes the port. The second checks that binding a
 * port another server holds fails with the port named in the message. The third checks that a
 * request is parsed with trimmed header values and a body cut at Content-Length. waitUntil polls a
 * condition every 10 ms until a deadline, because handler threads report progress only through
 * atomics.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/harness/loopback_server.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition is checked before the deadline, so a condition that is already true succeeds
    // even with a zero timeout.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(LoopbackServerTest, StopEndsHandlersBlockedInRecvAndClosesThePort) {
  LoopbackServer server;
  std::atomic<int> inRecv{0}, returned{0};
  // inRecv counts handlers about to block, and returned counts those that got past recv.
  ASSERT_TRUE(server.start(0, [&](SOCKET client) {
    char byte;
    ++inRecv;
    ::recv(client, &byte, 1, 0);
    ++returned;
  }).ok());
  ASSERT_NE(server.port(), 0);
  // Two clients that connect and never send: their handlers sit in recv until stop().
  std::thread first([&] { rawExchange(server.port(), "", 60s); });
  std::thread second([&] { rawExchange(server.port(), "", 60s); });
  ASSERT_TRUE(waitUntil([&] { return inRecv == 2; }, 10s));
  // stop shuts down both client sockets and joins the handler threads before returning, so both
  // counts must be 2 here.
  server.stop();
  EXPECT_EQ(returned, 2);
  first.join();
  second.join();
  // With the listener closed, the connection is refused and connected stays false.
  EXPECT_FALSE(rawExchange(server.port(), "GET / HTTP/1.1\r\n\r\n", 2s).connected);
}

TEST(LoopbackServerTest, SecondServerOnTheSamePortFails) {
  LoopbackServer first, second;
  ASSERT_TRUE(first.start(0, [](SOCKET) {}).ok());
  // The first server took an ephemeral port, and the exclusive-use option makes this bind fail.
  const Status taken = second.start(first.port(), [](SOCKET) {});
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().message().find(std::to_string(first.port())), std::string::npos) << taken.error().message();
}

TEST(LoopbackServerTest, ReadsRequestWithBodyByContentLength) {
  LoopbackServer server;
  ASSERT_TRUE(server.start(0, [](SOCKET client) {
    const auto request = readHttpRequest(client);
    nlohmann::json echo = request ? nlohmann::json{{"method", request->method},
                                                   {"path", request->path},
                                                   {"header", request->headers.contains("x-test") ? request->headers.at("x-test") : ""},
                                                   {"body", request->body}}
                                  : nlohmann::json{{"error", true}};
    sendAll(client, httpResponseText(200, echo.dump()));
  }).ok());
  // The bytes after the announced body belong to no request and are ignored.
  const RawExchange exchange = rawExchange(
      server.port(), "POST /api/x?y=1 HTTP/1.1\r\nHost: a\r\nX-Test:  Wert \r\nContent-Length: 5\r\n\r\nhello+extra", 10s);
  // The header value "  Wert " comes back trimmed, and the body is cut to its five announced
  // bytes.
  const auto response = parseHttpResponse(exchange.received);
  ASSERT_TRUE(response) << exchange.received;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(nlohmann::json::parse(response->body),
            (nlohmann::json{{"method", "POST"}, {"path", "/api/x?y=1"}, {"header", "Wert"}, {"body", "hello"}}));
}

}  // namespace
}  // namespace torvanel::testing
