#include "launcher/status_probe.h"

#include <chrono>

#include "common/http/http_client.h"

namespace torvanel::launcher {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{900};
// A status answer is a few dozen bytes; anything far larger is no status answer.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;

}  // namespace

std::optional<StatusRecord> probeLocalServer() {
  http::Request request;
  request.url = statusUrl();
  request.timeLimit = kProbeLimit;
  Result<http::Reply> reply = http::fetch(request, kMaxStatusBytes);
  if (!reply || reply->response.status != 200) return std::nullopt;
  std::optional<StatusRecord> status = decodeStatus(reply->body);
  if (!isReady(status)) return std::nullopt;
  return status;
}

}  // namespace torvanel::launcher
