#include "setup/install/local_server.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/http/http_client.h"
#include "common/product.h"

namespace torvanel::setup {
namespace {

using namespace std::chrono_literals;

std::string localServerUrl(std::string_view path) {
  return "http://" + std::string(product::kLocalServerHost) + ":" + std::to_string(product::kLocalServerPort) +
         std::string(path);
}

}  // namespace

bool appServerResponds() {
  http::Request request;
  request.url = localServerUrl("/api/status");
  request.timeLimit = 500ms;
  // The status code is all we need; the exchange (and with it the body) is closed unread.
  Result<http::Exchange> exchange = http::Exchange::open(request);
  return exchange.ok() && exchange->response().status == 200;
}

Status stopServer() {
  if (!appServerResponds()) return {};
  http::Request request;
  request.method = "POST";
  request.url = localServerUrl("/api/shutdown");
  request.timeLimit = 1200ms;
  // Whether the request was answered does not matter: only the server going away does.
  (void)http::Exchange::open(request);

  const auto deadline = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!appServerResponds()) return {};
    std::this_thread::sleep_for(150ms);
  }
  return Error("eine laufende Instanz von Torvanel Development Tool auf Port " +
               std::to_string(product::kLocalServerPort) + " konnte nicht beendet werden");
}

}  // namespace torvanel::setup
