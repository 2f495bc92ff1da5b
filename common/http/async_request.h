#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::http::detail {

struct Completion {
  DWORD event = 0;  // WINHTTP_CALLBACK_STATUS_*
  DWORD bytes = 0;  // available or read
  DWORD error = 0;  // with WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
};

// What a request handle in asynchronous mode shares with WinHTTP's worker threads. A blocked
// synchronous WinHTTP call cannot be cancelled under Wine (closing the handle does not wake it,
// and its receive time-out does not fire), so we wait for completions ourselves. After the
// caller gives up, WinHTTP may still write into the buffers or report a completion; the state
// therefore stays alive until WinHTTP reports the handle closed.
class AsyncRequest {
 public:
  // Routes the completions of `request` here. Returns the state shared with WinHTTP.
  static Result<std::shared_ptr<AsyncRequest>> attach(HINTERNET request);

  // Call before starting each operation; only one operation is under way at a time.
  void arm();
  // The completion of the operation started since arm(), or nullopt when the deadline passed.
  std::optional<Completion> wait(std::chrono::steady_clock::time_point deadline);

  // The Location values of the redirects that WinHTTP followed, in order.
  std::vector<std::string> redirects();

  std::string requestBody;   // WinHTTP reads it after WinHttpSendRequest has returned
  std::vector<char> buffer;  // target of WinHttpReadData

 private:
  static void CALLBACK onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info, DWORD length);
  void complete(const Completion& completion);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  Completion last_;
  std::vector<std::string> redirects_;
};

}  // namespace torvanel::http::detail
