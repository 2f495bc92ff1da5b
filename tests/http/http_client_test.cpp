/*
 * Exercises the HTTP client against local test servers. fetch sends a Request and returns a
 * Result<Reply> holding the status, headers, body and final URL, while Exchange::open returns
 * after the headers and streams the body to a sink through readBody. Ports of the Python servers
 * come from environment variables set by the https fixture, and serverUrl turns a missing variable
 * into a test failure. The tests cover the user agent, certificate failures, redirects, POST
 * bodies with non-ASCII and zero bytes, time limits against stalling servers, refused connections,
 * chunk bounds, byte limits and request validation. Durations are measured on the monotonic steady
 * clock, so changes to the system time cannot distort them.
 */
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "common/http/http_client.h"
#include "tests/harness/loopback_server.h"

// The servers of tests/servers/test_servers.py, started by the fixture "https".
namespace torvanel::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string serverUrl(const char* scheme, const char* host, const char* portVariable, const char* path) {
  const char* port = std::getenv(portVariable);
  if (port == nullptr) {
    ADD_FAILURE() << portVariable << " is not set: the fixture https did not run";
    return {};
  }
  return std::string(scheme) + "://" + host + ":" + port + path;
}
// Used wherever two URLs of the plain server must compare equal, as with the redirect target,
// because both take the same port.
std::string plain(const char* path) { return serverUrl("http", "127.0.0.1", "TORVANEL_TEST_HTTP_PORT", path); }

// Leaves method, headers, body and user agent at the Request defaults. The 10 s default is nonzero
// because a zero limit is refused (see the last test).
Request get(std::string url, std::chrono::milliseconds limit = 10s) {
  Request request;
  request.url = std::move(url);
  request.timeLimit = limit;
  return request;
}

// Whole milliseconds, truncated toward zero by duration_cast.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A given user agent must reach the server unchanged, and an empty one must leave the server
// seeing none at all. The server reports what it received in x-echo-user-agent.
TEST(HttpClientTest, TrustedHttpsAnswersWithHeadersBodyAndUserAgent) {
  const struct {
    const char* userAgent;
    std::string seen;
  } cases[] = {
      {"TorvanelDevelopmentToolUpdater/5.1.7 (olvex)", "TorvanelDevelopmentToolUpdater/5.1.7 (olvex)"},
      {"", ""},  // none of the client's own: the local server must see none
  };
  for (const auto& c : cases) {
    Request request = get(serverUrl("https", "localhost", "TORVANEL_TEST_HTTPS_PORT", "/hello"));
    request.userAgent = c.userAgent;
    request.headers = {{"Accept", "application/json"}};
    // The second argument is the body's byte limit; "hello\n" is 6 bytes, well under 1024.
    Result<Reply> reply = fetch(request, 1024);
    ASSERT_TRUE(reply) << reply.error().message() << " (" << reply.error().systemCode() << ")";
    EXPECT_EQ(reply->response.status, 200);
    EXPECT_EQ(reply->body, "hello\n");
    EXPECT_EQ(reply->response.contentLength, 6u);
    EXPECT_EQ(reply->response.header("x-echo-user-agent"), c.seen);
    EXPECT_EQ(reply->response.header("Content-Type"), "text/plain; charset=utf-8");
    // /hello does not redirect, so the final URL is the requested one.
    EXPECT_EQ(reply->response.finalUrl, request.url);
  }
}

// Both ports lead to servers whose certificate must be refused. Either of two WinHTTP codes is
// accepted, and the message is printed so each run's log shows what the platform produced.
TEST(HttpClientTest, CertificateProblemsFailWithThePlatformError) {
  for (const char* port : {"TORVANEL_TEST_HTTPS_UNTRUSTED_PORT", "TORVANEL_TEST_HTTPS_WRONG_HOST_PORT"}) {
    Result<Reply> reply = fetch(get(serverUrl("https", "localhost", port, "/hello")), 1024);
    ASSERT_FALSE(reply) << port;
    // Windows reports ERROR_WINHTTP_SECURE_FAILURE; Wine 8 rejects the certificate during the
    // handshake and reports ERROR_WINHTTP_SECURE_CHANNEL_ERROR.
    EXPECT_TRUE(reply.error().systemCode() == ERROR_WINHTTP_SECURE_FAILURE ||
                reply.error().systemCode() == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
        << port << ": " << reply.error().message() << " (" << reply.error().systemCode() << ")";
    std::cout << "[ info ] " << port << ": " << reply.error().message() << "\n";
  }
}

// The plain server's /redirect leads to /hello. finalUrl must name the target reached after
// following the redirect, not the URL that was asked for.
TEST(HttpClientTest, FollowsRedirectsAndReportsTheFinalUrl) {
  Result<Reply> reply = fetch(get(plain("/redirect")), 1024);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->response.status, 200);
  EXPECT_EQ(reply->body, "hello\n");
  EXPECT_EQ(reply->response.finalUrl, plain("/hello"));
}

TEST(HttpClientTest, PostSendsBodyAndHeaders) {
  // The explicit length makes the string include the zero byte instead of stopping at it. The
  // literal is split after \x9F so that the "e" is not read as a further hex digit. The empty
  // second body checks a POST without any body.
  for (const std::string& body : {std::string("name=Gr\xC3\xB6\xC3\x9F" "e&bytes=\x01\x00\xFF", 21), std::string()}) {
    Request request = get(plain("/echo"));
    request.method = "POST";
    request.body = body;
    request.headers = {{"X-Test", "42"}, {"Content-Type", "application/octet-stream"}};
    Result<Reply> reply = fetch(request, 1024);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->response.status, 200);
    // The echo server returns the body byte for byte, so any transcoding or C-string handling of
    // the body would show here.
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(reply->response.header("X-Echo-Method"), "POST");
    EXPECT_EQ(reply->response.header("X-Echo-Test"), "42");
  }
}

// The three paths stall at different stages: during the body, during the headers, and before any
// answer. Each must end in the timeout error near the limit. The 1 MiB byte limit keeps body size
// from being the reason the call stops.
TEST(HttpClientTest, TimeLimitHoldsForSlowAndSilentServers) {
  constexpr auto kLimit = 800ms;
  for (const char* path : {"/trickle-body", "/trickle-headers", "/silent"}) {
    const Clock::time_point start = Clock::now();
    Result<Reply> reply = fetch(get(plain(path), kLimit), 1 << 20);
    const long long elapsed = millisecondsSince(start);
    ASSERT_FALSE(reply) << path;
    // The number in the message is taken from the request's limit: 800ms gives "800".
    EXPECT_EQ(reply.error().message(), "Zeitlimit von 800 ms überschritten") << path;
    EXPECT_EQ(reply.error().systemCode(), static_cast<std::uint32_t>(ERROR_WINHTTP_TIMEOUT)) << path;
    EXPECT_GE(elapsed, 790) << path;
    // These servers would hold a client for an hour; 5 s tells a held limit from a broken one
    // and leaves room for two busy cores under Wine (the figure is printed below).
    EXPECT_LT(elapsed, 5000) << path;
    std::cout << "[ info ] " << path << ": returned after " << elapsed << " ms, "
              << elapsed - kLimit.count() << " ms past the limit\n";
  }
}

// A body without a length that trickles for ever (a local server gone wrong): the whole call,
// closing the request included, ends at the limit. The server would go on for two minutes;
// 5 s leaves room for two busy cores under Wine.
TEST(HttpClientTest, TimeLimitHoldsForAnEndlessBodyWithoutLength) {
  // Port 0 lets the system choose a free port, which is read back with port(). The handler sends
  // headers without a Content-Length, one "{", then a space every 10 ms. The loop ends when
  // sending fails or when waitForStop reports that the server is being stopped as the test ends.
  testing::LoopbackServer server;
  ASSERT_TRUE(server
                  .start(0,
                         [&](SOCKET s) {
                           testing::readHttpRequest(s);
                           testing::sendAll(s, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{");
                           while (testing::sendAll(s, " ") && !server.waitForStop(10ms)) {
                           }
                         })
                  .ok());
  const Clock::time_point start = Clock::now();
  // A limit different from the previous test's 800 ms, so the message check also shows the number
  // follows the request.
  Result<Reply> reply = fetch(get("http://127.0.0.1:" + std::to_string(server.port()) + "/api/status", 900ms), 1 << 20);
  const long long elapsed = millisecondsSince(start);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "Zeitlimit von 900 ms überschritten");
  EXPECT_LT(elapsed, 5000);
  std::cout << "[ info ] endless body: returned after " << elapsed << " ms\n";
}

// The 20 s limit lies far above the 5 s bound, so passing shows that the refusal itself ends the
// call, with ERROR_WINHTTP_CANNOT_CONNECT, rather than the limit.
TEST(HttpClientTest, RefusedConnectionFailsFast) {
  const Clock::time_point start = Clock::now();
  Result<Reply> reply = fetch(get(serverUrl("http", "127.0.0.1", "TORVANEL_TEST_CLOSED_PORT", "/"), 20s), 1024);
  const long long elapsed = millisecondsSince(start);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().systemCode(), static_cast<std::uint32_t>(ERROR_WINHTTP_CANNOT_CONNECT))
      << reply.error().message();
  EXPECT_LT(elapsed, 5000);
  std::cout << "[ info ] refused after " << elapsed << " ms: " << reply.error().message() << "\n";
}

// Byte i of /large is i % 256, and the running count `received` carries the check across chunk
// boundaries. For example, after a first chunk of 65536 bytes, the next chunk must start with
// 65536 % 256 = 0. The sink fails on the third chunk with ERROR_DISK_FULL, and readBody must
// return that same error and call the sink no further.
TEST(HttpClientTest, BodyArrivesInBoundedChunksAndASinkErrorStopsTheExchange) {
  Result<Exchange> exchange = Exchange::open(get(plain("/large?bytes=1000000")));
  ASSERT_TRUE(exchange) << exchange.error().message();
  EXPECT_EQ(exchange->response().contentLength, 1000000u);
  std::size_t received = 0;
  int chunks = 0;
  Status read = exchange->readBody([&](std::string_view chunk) -> Status {
    // No chunk may exceed 256 KiB.
    EXPECT_LE(chunk.size(), 256u * 1024);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (static_cast<unsigned char>(chunk[i]) != (received + i) % 256) return Error("falsches Byte");
    }
    received += chunk.size();
    if (++chunks == 3) return Error("Schreiben fehlgeschlagen", ERROR_DISK_FULL);
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "Schreiben fehlgeschlagen");
  EXPECT_EQ(read.error().systemCode(), static_cast<std::uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(chunks, 3);
}

// A body of exactly the limit is accepted. Its last byte is 299999 % 256 = 223. One byte more is
// refused with a message naming the limit.
TEST(HttpClientTest, ByteLimitRefusesALongerBody) {
  Result<Reply> exact = fetch(get(plain("/large?bytes=300000")), 300000);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->body.size(), 300000u);
  EXPECT_EQ(static_cast<unsigned char>(exact->body[299999]), 299999 % 256);

  Result<Reply> longer = fetch(get(plain("/large?bytes=300001")), 300000);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "Antwort ist länger als 300000 Bytes");
}

// A value containing CR LF would smuggle in a second header line. It is refused before sending,
// and the message names the header but not its value.
TEST(HttpClientTest, RefusesRequestsThatCannotBeSentSafely) {
  Request injected = get(plain("/hello"));
  injected.headers = {{"X-Test", "1\r\nX-Other: 2"}};
  Result<Reply> reply = fetch(injected, 1024);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "Ungültiger HTTP-Header: X-Test");

  // A zero time limit is refused too, so no request can run without a bound.
  Result<Reply> unlimited = fetch(get(plain("/hello"), 0ms), 1024);
  ASSERT_FALSE(unlimited);
  EXPECT_EQ(unlimited.error().message(), "Kein Zeitlimit für die HTTP-Anfrage angegeben");
}

}  // namespace
}  // namespace torvanel::http
