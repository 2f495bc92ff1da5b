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

// Raw bytes from the inherited handle: no conversion of line ends and no end at 0x1A, which
// the C runtime's text streams would impose.
std::optional<std::string> readInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes(kInputLimit, '\0');
  std::size_t filled = 0;
  while (filled < kInputLimit) {
    DWORD got = 0;
    if (!::ReadFile(input, bytes.data() + filled, static_cast<DWORD>(kInputLimit - filled), &got, nullptr)) {
      // A pipe whose writer has closed it is at its end.
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

int runFtpseal(const std::vector<std::string>& args) {
  const std::optional<Verb> verb = parseVerb(args);
  if (!verb) return kUsage;

  const std::optional<std::string> input = readInput();
  if (!input) return kReadFailed;

  std::variant<std::string, ExitCode> prepared = protectionInput(*verb, *input);
  if (const ExitCode* code = std::get_if<ExitCode>(&prepared)) return *code;
  std::string& bytes = std::get<std::string>(prepared);

  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{};
  const BOOL done = *verb == Verb::Protect
                        ? ::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                        : ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) return kProtectionFailed;
  const win::UniqueLocal result(out.pbData);

  const std::string_view resultBytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  win::writeStandardStream(STD_OUTPUT_HANDLE, *verb == Verb::Protect ? encodeBase64(resultBytes) : std::string(resultBytes));
  return kSuccess;
}

}  // namespace torvanel::ftpseal
