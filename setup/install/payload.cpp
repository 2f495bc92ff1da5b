/*
 * Looks up the RCDATA resource "PAYLOAD" in the running executable and returns its bytes as a span
 * over the module's own resource data. Each step that can fail becomes an error.
 */
#include "setup/install/payload.h"

#include <windows.h>

#include "common/win/system_error.h"

namespace torvanel::setup {

Result<std::span<const std::uint8_t>> embeddedPayload() {
  constexpr const char* kMissing = "Das Installationspaket fehlt in der Setup-Datei";
  const HMODULE module = ::GetModuleHandleW(nullptr);
  const HRSRC resource = ::FindResourceW(module, L"PAYLOAD", RT_RCDATA);
  if (resource == nullptr) return Error::wrap(kMissing, win::lastError());
  const DWORD size = ::SizeofResource(module, resource);
  // A resource that exists but holds zero bytes has no system error code to explain it, so it gets
  // its own message.
  if (size == 0) return Error("Das Installationspaket in der Setup-Datei ist leer");
  // Resources of a loaded module need no freeing: LoadResource only hands out the mapping.
  const HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr) return Error::wrap(kMissing, win::lastError());
  const void* data = ::LockResource(loaded);
  if (data == nullptr) return Error::wrap(kMissing, win::lastError());
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace torvanel::setup
