#include "setup/install/download.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/http/http_client.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "setup/install/download_progress.h"
#include "setup/install/install_progress.h"

namespace torvanel::setup {
namespace {

// For the whole exchange, from connecting until the last byte: a runtime of some 45 MB still
// arrives on a slow line, and a stalled server cannot hold setup for ever.
constexpr std::chrono::minutes kDownloadLimit{20};
constexpr std::chrono::milliseconds kReportInterval{250};

}  // namespace

DownloadSink::DownloadSink(HANDLE file, std::string_view destination, std::uint64_t total, int from, int to,
                           std::string_view label)
    : file_(file), destination_(destination), total_(total), from_(from), to_(to), label_(label),
      // A second in the past, so that the first piece is reported at once.
      lastReport_(Clock::now() - std::chrono::seconds(1)) {}

Status DownloadSink::take(std::string_view piece) {
  if (piece.empty()) return {};
  if (Status done = win::writeAll(file_, destination_, piece.data(), piece.size()); !done) return done;
  hash_.update(piece.data(), piece.size());
  written_ += piece.size();
  const Clock::time_point now = Clock::now();
  if (now - lastReport_ > kReportInterval) {
    if (total_ > 0) {
      setInstallProgress(downloadProgressText(label_, written_, total_), downloadPercent(from_, to_, written_, total_));
    }
    // Without a declared length no text is sent, but the clock still restarts.
    lastReport_ = now;
  }
  return {};
}

Status downloadVerified(std::string_view url, std::string_view destination, std::string_view expectedDigest, int from,
                        int to, std::string_view label) {
  http::Request request;
  request.url = url;
  request.userAgent = product::kSetupUserAgent;
  request.timeLimit = kDownloadLimit;
  // Declared before the file, so the file is closed first and the answer after it.
  Result<http::Exchange> exchange = http::Exchange::open(request);
  if (!exchange) return exchange.error();
  const int status = exchange->response().status;
  if (status < 200 || status > 299) return Error("Download fehlgeschlagen: HTTP " + std::to_string(status));

  // The error code is read before the wide copy of the path is freed.
  const WideText widePath = wptr(destination);
  win::UniqueFile file(::CreateFileW(widePath.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("open", destination, ::GetLastError());

  const std::uint64_t total = exchange->response().contentLength.value_or(0);
  DownloadSink sink(file.get(), destination, total, from, to, label);
  if (Status body = exchange->readBody([&sink](std::string_view piece) { return sink.take(piece); }); !body) return body;
  // A connection that closes early can look like the end of the body; without an expected
  // digest nothing else would notice the missing part.
  if (total > 0 && sink.written() < total) {
    return Error("Download unvollst\u00e4ndig: " + std::to_string(sink.written()) + " von " + std::to_string(total) +
                 " Bytes erhalten");
  }

  Result<std::string> digest = sink.digest();
  if (!digest) return digest.error();
  if (!digestMatches(expectedDigest, *digest)) return Error(digestMismatchText(expectedDigest, *digest));

  setInstallProgress(downloadDoneText(label), to);
  return {};
}

}  // namespace torvanel::setup
