/*
 * Builds a heap-held attribute list with a single PROC_THREAD_ATTRIBUTE_HANDLE_LIST entry over a
 * sorted, duplicate-free copy of the caller's handles. create() sizes the list first, initialises
 * it inside buffer_, then points the attribute at handles_. The move constructor carries both
 * vectors along and nulls the source's list_, so only one destructor deletes the list.
 */
#include "common/win/inherited_handles.h"

#include <algorithm>
#include <utility>

#include "common/win/system_error.h"

namespace torvanel::win {

Result<InheritedHandles> InheritedHandles::create(std::vector<HANDLE> handles) {
  // Windows refuses a list that names a handle twice (standard output and error often share one).
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  // After the sort a null handle would come first, so testing front() catches a null anywhere; an
  // empty list is refused as well.
  if (handles.empty() || handles.front() == nullptr) return systemError(ERROR_INVALID_PARAMETER);
  InheritedHandles out;
  out.handles_ = std::move(handles);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return lastError();
  out.buffer_.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(out.buffer_.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return lastError();
  // list_ is set only after initialisation succeeds, so the destructor never deletes an
  // uninitialised list.
  out.list_ = list;
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, out.handles_.data(),
                                   out.handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return lastError();
  }
  return out;
}

InheritedHandles::InheritedHandles(InheritedHandles&& other) noexcept
    : handles_(std::move(other.handles_)),
      buffer_(std::move(other.buffer_)),
      list_(std::exchange(other.list_, nullptr)) {}

InheritedHandles::~InheritedHandles() {
  if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
}

}  // namespace torvanel::win
