#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/result.h"
#include "common/crypto/sha256.h"

namespace torvanel::setup {

// Streams `url` into `destination`, computing its SHA-256 on the way, and reports progress
// through setInstallProgress inside the band from..to (texts start with `label`), at most every
// 250 ms and at once for the first piece. A status outside 200..299 gives "Download
// fehlgeschlagen: HTTP %d" before the destination is touched; a digest that differs from a
// non-empty `expectedDigest` gives the mismatch text. The whole exchange has 20 minutes. After
// a failure the destination may be left, complete or partial: removing it is the caller's
// business.
Status downloadVerified(std::string_view url, std::string_view destination, std::string_view expectedDigest, int from,
                        int to, std::string_view label);

// Where the body of a download goes: each piece is written to the open file as it is read,
// hashed, counted, and reported through setInstallProgress when more than 250 ms have passed
// since the last report (the first piece at once). Without a declared length (`total` 0) there
// is nothing to measure against, and no text is sent.
class DownloadSink {
 public:
  DownloadSink(HANDLE file, std::string_view destination, std::uint64_t total, int from, int to,
               std::string_view label);

  Status take(std::string_view piece);
  // The digest of everything taken; the sink is spent afterwards.
  Result<std::string> digest() { return hash_.finishHex(); }
  std::uint64_t written() const { return written_; }

 private:
  using Clock = std::chrono::steady_clock;

  HANDLE file_;
  std::string destination_;
  std::uint64_t total_;
  int from_, to_;
  std::string label_;
  std::uint64_t written_ = 0;
  Sha256 hash_;
  Clock::time_point lastReport_;
};

}  // namespace torvanel::setup
