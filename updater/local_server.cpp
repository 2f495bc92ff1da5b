/*
 * Stops the running desktop application through its local HTTP server before files are replaced. A
 * shutdown request goes first to the update-specific endpoint and, only when that gets no 2xx
 * answer, to the general one. Then the status endpoint is polled until it stops answering or the
 * wait runs out. Success here means the server no longer answers, not that a process was seen to
 * end.
 */
#include <chrono>
#include <string>
#include <thread>

#include "common/http/http_client.h"
#include "common/product.h"
#include "updater/messages.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kShutdownRequestLimit{1500};
constexpr std::chrono::milliseconds kStatusPollLimit{500};
constexpr std::chrono::milliseconds kPollPause{250};
// kNotStopped states this wait in seconds, so the two change together.
constexpr std::chrono::seconds kStopWait{18};

std::string localUrl(std::string_view path) {
  return "http://" + std::string(product::kLocalServerHost) + ":" + std::to_string(product::kLocalServerPort) +
         std::string(path);
}

}  // namespace

bool requestShutdown(std::string_view path) {
  http::Request request;
  request.method = "POST";
  request.url = localUrl(path);
  request.timeLimit = kShutdownRequestLimit;
  Result<http::Exchange> exchange = http::Exchange::open(request);
  if (!exchange) return false;
  const int status = exchange->response().status;
  // A transport failure or any answer outside 2xx counts as refused, which makes shutdownServer
  // fall back to the other endpoint.
  return status >= 200 && status <= 299;
}

Status shutdownServer() {
  if (!requestShutdown("/api/system/shutdown-for-update")) (void)requestShutdown("/api/shutdown");
  const Clock::time_point deadline = Clock::now() + kStopWait;
  while (Clock::now() < deadline) {
    http::Request status;
    status.url = localUrl("/api/status");
    status.timeLimit = kStatusPollLimit;
    // Any answer at all, whatever its status, means the application still runs.
    if (!http::Exchange::open(status)) return {};
    std::this_thread::sleep_for(kPollPause);
  }
  return Error(std::string(text::kNotStopped));
}

}  // namespace torvanel::updater
