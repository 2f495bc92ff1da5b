#include "helpers/ftpseal/ftpseal.h"

#include <windows.h>
#include <dpapi.h>

#include <optional>

#include "common/core/base64.h"
#include "common/win/handles.h"
#include "common/win/std_stream.h"
#include "helpers/ftpseal/seal_request.h"

namespace torvanel::ftpseal {
namespace {

// A buffer that may hold a secret: overwritten before its memory goes back to the heap, where
// a later allocation or a crash dump could show it. Never copied, never resized.
class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t size) : bytes_(size, '\0') {}
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { ::SecureZeroMemory(bytes_.data(), bytes_.size()); }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// Raw bytes from the inherited handle into `buffer`: no conversion of line ends and no end at
// 0x1A, which the C runtime's text streams would impose. Returns how many bytes came.
std::optional<std::size_t> readInput(SecretBuffer& buffer) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer.data() + filled, static_cast<DWORD>(buffer.size() - filled), &got, nullptr)) {
      // A pipe whose writer has closed it is at its end.
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

}  // namespace

int runFtpseal(const std::vector<std::string>& args) {
  const std::optional<Verb> verb = parseVerb(args);
  if (!verb) return kUsage;

  SecretBuffer input(kInputLimit);
  const std::optional<std::size_t> filled = readInput(input);
  if (!filled) return kReadFailed;

  std::string decoded;  // protected data, no secret
  const std::variant<std::string_view, ExitCode> prepared =
      protectionInput(*verb, std::string_view(input.data(), *filled), decoded);
  if (const ExitCode* code = std::get_if<ExitCode>(&prepared)) return *code;
  const std::string_view bytes = std::get<std::string_view>(prepared);

  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  const BOOL done = *verb == Verb::Protect
                        ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                        : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) return kProtectionFailed;
  win::UniqueLocal result(out.pbData);

  const std::string_view resultBytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (*verb == Verb::Protect) {
    win::writeStandardStream(STD_OUTPUT_HANDLE, encodeBase64(resultBytes));
  } else {
    // The recovered secret goes out straight from Windows' buffer, without a copy of ours.
    win::writeStandardStream(STD_OUTPUT_HANDLE, resultBytes);
    ::SecureZeroMemory(out.pbData, out.cbData);
  }
  return kSuccess;
}

}  // namespace torvanel::ftpseal
