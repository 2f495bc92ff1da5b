/*
 * Turns WinHTTP's asynchronous notifications into blocking waits. attach installs onStatus on a
 * request handle and stores a heap-allocated shared pointer to the AsyncRequest as the handle's
 * context. onStatus records each completion under the mutex and wakes waiters. Callers arm before
 * starting an operation, then wait with a deadline. Redirect targets are collected as they are
 * reported, and the context's shared pointer keeps the state alive until the handle reports that
 * it closes.
 */
#include "common/http/async_request.h"

#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::http::detail {
namespace {

using Holder = std::shared_ptr<AsyncRequest>;

// Completions, handle events and redirects are requested; onStatus ignores everything else.
constexpr DWORD kNotifications =
    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_REDIRECT;

}  // namespace

Result<std::shared_ptr<AsyncRequest>> AsyncRequest::attach(HINTERNET request) {
  auto state = std::make_shared<AsyncRequest>();
  // The callback ignores notifications without a context, so it can be set first.
  if (::WinHttpSetStatusCallback(request, &AsyncRequest::onStatus, kNotifications, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return win::lastError();
  }
  // WinHTTP's reference; released when the handle reports that it closes.
  auto* holder = new Holder(state);
  // The context holds a pointer to a shared pointer, since a DWORD_PTR cannot hold the shared_ptr
  // itself.
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    Error error = win::lastError();
    // The context was not set, so no closing notification will ever carry this holder; it is freed
    // here.
    delete holder;
    return error;
  }
  return state;
}

// Must run before each operation starts. Otherwise done_ from the previous completion would let
// wait return at once with that old result.
void AsyncRequest::arm() {
  std::lock_guard lock(mutex_);
  done_ = false;
  last_ = {};
}

std::optional<Completion> AsyncRequest::wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Returns nullopt at the deadline. The predicate also catches a completion that arrived before
  // the wait began.
  if (!changed_.wait_until(lock, deadline, [this] { return done_; })) return std::nullopt;
  return last_;
}

std::vector<std::string> AsyncRequest::redirects() {
  std::lock_guard lock(mutex_);
  // Returns a copy, because the callback may append at the same time.
  return redirects_;
}

void AsyncRequest::complete(const Completion& completion) {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    last_ = completion;
  }
  // Notifies after unlocking, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

void CALLBACK AsyncRequest::onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* holder = reinterpret_cast<Holder*>(context);
  // Notifications that arrive before the context is set carry 0 and are dropped.
  if (holder == nullptr) return;
  AsyncRequest& self = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      self.complete({status, 0, 0});
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      // DATA_AVAILABLE passes the available byte count through info, while READ_COMPLETE passes
      // the bytes read as length.
      self.complete({status, info != nullptr ? *static_cast<DWORD*>(info) : 0, 0});
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      self.complete({status, length, 0});
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      // REQUEST_ERROR carries its error code inside a WINHTTP_ASYNC_RESULT.
      self.complete({status, 0, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError});
      break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT:
      if (info != nullptr) {
        std::lock_guard lock(self.mutex_);
        self.redirects_.push_back(fromWide(static_cast<const wchar_t*>(info)));
      }
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // From here on, the AsyncRequest lives only as long as the shared pointers returned by
      // attach.
      delete holder;  // the last notification of this handle
      break;
    default:
      break;
  }
}

}  // namespace torvanel::http::detail
