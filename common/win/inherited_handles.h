#pragma once

#include <windows.h>

#include <vector>

#include "common/core/result.h"

namespace torvanel::win {

// A thread attribute list that lets a new process inherit exactly the given handles and no
// other inheritable handle of ours (sockets, pipes of other children). Pass get() as
// STARTUPINFOEXW::lpAttributeList with EXTENDED_STARTUPINFO_PRESENT; the handles themselves
// must be inheritable and stay open until the process has been created.
class InheritedHandles {
 public:
  static Result<InheritedHandles> create(std::vector<HANDLE> handles);

  InheritedHandles(InheritedHandles&& other) noexcept;
  InheritedHandles& operator=(InheritedHandles&&) = delete;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles();

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  InheritedHandles() = default;

  // The list refers to the handle array, so both live here, on the heap, and move together.
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace torvanel::win
