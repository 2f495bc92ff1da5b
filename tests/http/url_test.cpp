/*
 * Checks parseUrl, resolveReference and isLoopbackHost. parseUrl lowercases the scheme, drops user
 * info and fragment, and strips the brackets of an IPv6 host. It also supplies port 80 or 443 when
 * the port is absent or empty, and turns an empty path into "/". Refusals quote the whole input,
 * except an unsupported scheme, which is named on its own.
 */
#include <gtest/gtest.h>

#include "common/http/url.h"

namespace torvanel::http {
namespace {

TEST(UrlTest, ParsesWhatARequestNeeds) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"https://updates.example.org/update.json", "https", "updates.example.org", 443, "/update.json"},
      {"HTTP://127.0.0.1:32191/api/status", "http", "127.0.0.1", 32191, "/api/status"},
      {"https://user:pw@host:8443", "https", "host", 8443, "/"},
      {"http://host?x=1#frag", "http", "host", 80, "/?x=1"},
      {"https://[::1]:9000/a/b?c#d", "https", "::1", 9000, "/a/b?c"},
      {"https://host:/p", "https", "host", 443, "/p"},
  };
  for (const auto& c : cases) {
    Result<Url> url = parseUrl(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->pathAndQuery, c.path) << c.text;
  }
}

// The refusals include ports 0 and 65536, which lie outside 1 to 65535, non-digits in the port,
// unclosed or trailed IPv6 brackets, and spaces or CR LF in the path.
TEST(UrlTest, RefusesWhatCannotBeRequested) {
  for (const char* text : {"", "host/path", "://host", "https://", "https://:443/", "https://host:0/",
                           "https://host:65536/", "https://host:12ab/", "https://[::1/", "https://[::1]x/",
                           "https://host/a b", "https://host/\r\nX: y"}) {
    Result<Url> url = parseUrl(text);
    ASSERT_FALSE(url) << text;
    EXPECT_EQ(url.error().message(), std::string("Ungültige URL: ") + text);
  }
  Result<Url> ftp = parseUrl("ftp://host/file");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().message(), "URL-Schema wird nicht unterstützt: ftp");
}

// An absolute path keeps scheme, host and port. A relative one replaces the last segment: "c"
// against /a/b gives /a/c, and against no path gives /c. "?r" keeps the path and drops the old
// query and fragment. "//" keeps only the scheme. An absolute URL is returned as written, case
// included. An empty reference gives the base unchanged.
TEST(UrlTest, ResolvesRedirectLocations) {
  const struct {
    const char* base;
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"http://h:81/a/b?q", "/hello", "http://h:81/hello"},
      {"http://h:81/a/b?q", "c", "http://h:81/a/c"},
      {"http://h:81", "c", "http://h:81/c"},
      {"http://h:81/a/b?q#f", "?r", "http://h:81/a/b?r"},
      {"https://h/a", "//other:8443/x", "https://other:8443/x"},
      {"https://h/a", "HTTP://other/x", "HTTP://other/x"},
      {"https://h/a?q", "", "https://h/a?q"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveReference(c.base, c.reference), c.resolved) << c.base << " + " << c.reference;
}

// Any 127.x address and "localhost" in any case count as loopback. Names that merely begin with
// those do not, and neither does an empty host.
TEST(UrlTest, LoopbackHosts) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"127.example.org", "localhost.example.org", "10.0.0.1", "example.org", ""}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace torvanel::http
