#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <torvanel/build_config.h>

#include "common/core/text.h"
#include "common/http/http_client.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "updater/messages.h"
#include "updater/package_rules.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

// For the whole exchange, connecting to the last byte: a stalled server cannot hold the
// update for ever, and 300 MB still arrive on a slow line.
constexpr std::chrono::seconds kDownloadTimeLimit{180};

}  // namespace

Status downloadFile(std::string_view url, std::string_view destination) {
  if (Status valid = validUpdateUrl(url, build::kUpdateHost); !valid) return valid;
  http::Request request;
  request.url = url;
  request.userAgent = product::kUpdaterUserAgent;
  request.timeLimit = kDownloadTimeLimit;
  // Declared before the file, so the file is closed first and the answer after it.
  Result<http::Exchange> exchange = http::Exchange::open(request);
  if (!exchange) return exchange.error();
  const int status = exchange->response().status;
  if (status < 200 || status > 299) return Error(std::string(text::kDownloadStatus) + std::to_string(status));

  win::UniqueFile file(::CreateFileW(wptr(destination).get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("open", destination, ::GetLastError());

  std::uint64_t written = 0;
  const Status body = exchange->readBody([&](std::string_view piece) -> Status {
    const std::uint64_t room = kPackageSizeLimit - written;
    const std::size_t take = piece.size() < room ? piece.size() : static_cast<std::size_t>(room);
    if (Status done = win::writeAll(file.get(), destination, piece.data(), take); !done) return done;
    written += take;
    // Whether more would have followed is not asked: a package must stay below the limit.
    if (written == kPackageSizeLimit) return Error(std::string(text::kPackageTooLarge));
    return {};
  });
  if (!body) return body;
  if (!::FlushFileBuffers(file.get())) return win::fileError("flush", destination, ::GetLastError());
  return {};
}

}  // namespace torvanel::updater
