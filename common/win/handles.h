/*
 * RAII owners for Windows resources. UniqueAny owns one handle of a kind given by a traits struct,
 * which names the handle type, the value meaning "none" and the function that closes it. The
 * aliases pair each kind of handle with its traits. ComPtr does the same for a COM interface
 * pointer, and ComScope ties one CoInitializeEx to its CoUninitialize. None of them can be copied,
 * so each resource has a single owner that closes it once.
 */
#pragma once

#include <windows.h>
#include <objbase.h>
#include <winhttp.h>

#include <utility>

namespace torvanel::win {

// Move-only owner of one Windows resource; Traits give the invalid value and how to close it.
template <typename Traits>
class UniqueAny {
 public:
  using pointer = typename Traits::Type;

  UniqueAny() = default;
  explicit UniqueAny(pointer value) : value_(value) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  // The source is left holding the invalid value, so its destructor closes nothing.
  UniqueAny(UniqueAny&& other) noexcept : value_(std::exchange(other.value_, Traits::invalid())) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    // Closes the handle held here, then takes over the other's; the self check stops a move onto
    // itself from closing its own handle.
    if (this != &other) reset(std::exchange(other.value_, Traits::invalid()));
    return *this;
  }
  ~UniqueAny() { reset(); }

  pointer get() const { return value_; }
  // What counts as "none" depends on the traits: INVALID_HANDLE_VALUE for file and find handles,
  // nullptr for the others.
  bool valid() const { return value_ != Traits::invalid(); }
  explicit operator bool() const { return valid(); }
  // The caller now owns the handle and must close it; copyFile does this to check the result of
  // CloseHandle.
  pointer release() { return std::exchange(value_, Traits::invalid()); }
  // Taking over the value already held keeps it open: closing it would leave this owner
  // holding a closed handle.
  void reset(pointer value = Traits::invalid()) {
    if (valid() && value != value_) Traits::close(value_);
    value_ = value;
  }
  // For out-parameters: frees what is held and hands out the slot.
  pointer* put() {
    // Closes the old handle first, so a call that writes into the slot does not leak it.
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

struct NullHandleTraits {  // processes, threads, mutexes, events
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile results: INVALID_HANDLE_VALUE means none
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { ::CloseHandle(h); }
};
// FindFirstFileW handles are closed with FindClose, not CloseHandle.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { ::FindClose(h); }
};
struct RegKeyTraits {
  using Type = HKEY;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::RegCloseKey(h); }
};
struct InternetTraits {
  using Type = HINTERNET;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::WinHttpCloseHandle(h); }
};
struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::LocalFree(h); }
};
struct GdiObjectTraits {
  using Type = HGDIOBJ;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::DeleteObject(h); }
};
struct IconTraits {
  using Type = HICON;
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::DestroyIcon(h); }
};

using UniqueHandle = UniqueAny<NullHandleTraits>;
using UniqueFile = UniqueAny<FileHandleTraits>;
using UniqueFind = UniqueAny<FindHandleTraits>;
using UniqueRegKey = UniqueAny<RegKeyTraits>;
using UniqueInternet = UniqueAny<InternetTraits>;
using UniqueLocal = UniqueAny<LocalMemoryTraits>;
using UniqueGdiObject = UniqueAny<GdiObjectTraits>;
using UniqueIcon = UniqueAny<IconTraits>;

// Owner of a COM interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      // The interface held here is released before the other's pointer is taken over.
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    // The member is cleared before Release runs, so it never points at a released interface.
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// Pairs CoInitializeEx with CoUninitialize for one scope.
class ComScope {
 public:
  explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED) : hr_(::CoInitializeEx(nullptr, model)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    // Only a successful call is undone; S_FALSE, for a thread already initialised, also counts as
    // success and needs its CoUninitialize, while a failure such as a clash of threading models is
    // not undone.
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace torvanel::win
