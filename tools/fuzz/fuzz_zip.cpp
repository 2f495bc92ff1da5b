// Archives come from downloads and from the setup program's payload: a damaged or hostile one
// must end in an error, never a crash, a hang or a read outside its bytes. Names that pass the
// path check must land inside the target.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/zip/zip_reader.h"
#include "setup/install/zip_paths.h"

namespace {

constexpr std::string_view kDest = "C:\\Ziel\\runtime";

void checkJoin(std::string_view name) {
  torvanel::Result<std::string> target = torvanel::setup::safeJoin(kDest, name);
  if (!target) return;
  if (*target != kDest && !std::string_view(*target).starts_with(std::string(kDest) + "\\")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 256) checkJoin(std::string_view(reinterpret_cast<const char*>(data), size));

  torvanel::zip::ByteReaderAt reader(std::span(data, size));
  torvanel::Result<torvanel::zip::Archive> archive = torvanel::zip::Archive::open(reader, size);
  if (!archive) return 0;
  (void)torvanel::setup::commonRoot(archive->entries());
  std::uint8_t buffer[61];
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const torvanel::zip::Entry& entry = archive->entries()[i];
    (void)entry.isDirectory();
    std::string name = torvanel::setup::normalizeZipName(entry.name);
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    checkJoin(name);
    torvanel::Result<torvanel::zip::MemberStream> stream = archive->openMember(i);
    if (!stream) continue;
    std::uint64_t total = 0;
    for (;;) {
      torvanel::Result<std::size_t> got = stream->read(buffer);
      if (!got) break;
      if (*got == 0) {
        if (total != entry.uncompressedSize) __builtin_trap();
        break;
      }
      total += *got;
      // Never more than the member declares.
      if (total > entry.uncompressedSize) __builtin_trap();
    }
  }
  return 0;
}
