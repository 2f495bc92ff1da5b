/*
 * Tests the ZIP reader on archives made by zip_builder.h. It checks content that round-trips with
 * any buffer size, directory detection by creator system, ZIP64 with many members or beyond 4 GiB,
 * members that inflate past their declared size, and a table of specific damages with their exact
 * error messages. It also runs every truncation and a sweep of single-byte changes. Most tests
 * read through readMember, which opens a member, reads it in fixed chunks until 0 or an error, and
 * checks that an error repeats. Archives beyond 4 GiB are served by SparseReaderAt, which fills
 * the builder's gaps with zeros.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/zip/zip_reader.h"
#include "tests/native/zip_builder.h"

namespace torvanel::zip {
namespace {

using testing::buildZip;
using testing::directoryMember;
using testing::ZipImage;
using testing::ZipMember;

// A view of only the bytes actually held, so it suits only images that have no zeroLength gaps.
std::span<const std::uint8_t> bytesOf(const ZipImage& image) { return image.bytes; }

// The whole content of one member, or the error that ended it; `delivered` counts what the
// reader handed out before that.
struct ReadOutcome {
  // What was read before the end or the error. error stays empty when the member reads to its end.
  std::string data;
  std::string error;
};

// chunk is the buffer size for every read call. A failure in openMember or in read ends the
// outcome with that error message.
ReadOutcome readMember(const Archive& archive, std::size_t index, std::size_t chunk) {
  ReadOutcome outcome;
  Result<MemberStream> stream = archive.openMember(index);
  if (!stream) {
    outcome.error = stream.error().message();
    return outcome;
  }
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    Result<std::size_t> got = stream->read(buffer);
    if (!got) {
      outcome.error = got.error().message();
      // Reading again repeats the error instead of going on.
      Result<std::size_t> again = stream->read(buffer);
      EXPECT_FALSE(again.ok());
      return outcome;
    }
    // A read of 0 bytes marks the end of the member.
    if (*got == 0) return outcome;
    // The reader must never report more bytes than the buffer holds.
    EXPECT_LE(*got, chunk);
    outcome.data.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

std::string patterned(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  // Half random, half repeating: deflate has to use both literals and matches.
  for (std::size_t i = 0; i < size; ++i) out[i] = (i / 4096) % 2 ? static_cast<char>(random()) : static_cast<char>('a' + i % 7);
  return out;
}

TEST(ZipReader, ReadsStoredAndDeflatedMembersWithAnyBufferSize) {
  const std::vector<ZipMember> members = {
      {.name = "empty.txt", .data = "", .method = 0},
      {.name = "empty-deflated.txt", .data = "", .method = 8},
      {.name = "one.txt", .data = "x", .method = 8},
      {.name = "stored.bin", .data = patterned(300 * 1024 + 3, 1), .method = 0},
      {.name = "deflated.bin", .data = patterned(700 * 1024 + 11, 2), .method = 8},
      {.name = "zeros.bin", .data = std::string(3 * 1024 * 1024, '\0'), .method = 8},
  };
  // The comment means the end record is not the last bytes, so the reader must find it behind the
  // comment.
  const ZipImage image = buildZip(members, {.comment = "a comment"});
  ByteReaderAt reader(bytesOf(image));
  Result<Archive> archive = Archive::open(reader, reader.size());
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  ASSERT_EQ(archive->entries().size(), members.size());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, std::size_t{256 * 1024}}) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (chunk == 1 && members[i].data.size() > 400 * 1024) continue;  // byte by byte is slow under sanitizers
      SCOPED_TRACE(members[i].name + " in chunks of " + std::to_string(chunk));
      const Entry& entry = archive->entries()[i];
      EXPECT_EQ(entry.name, members[i].name);
      EXPECT_EQ(entry.uncompressedSize, members[i].data.size());
      const ReadOutcome outcome = readMember(*archive, i, chunk);
      EXPECT_EQ(outcome.error, "");
      // EXPECT_TRUE with == reports a mismatch without printing megabytes of content.
      EXPECT_TRUE(outcome.data == members[i].data);
    }
  }
}

// The high byte of versionMadeBy names the creator system. The directory bit in the low attribute
// byte counts only for the DOS-family systems in these cases, Unix mode bits count for Unix and
// macOS, and a trailing '/' counts everywhere.
TEST(ZipReader, DirectoryRuleFollowsTheCreatorSystem) {
  struct Case {
    std::string name;
    std::uint16_t versionMadeBy;
    std::uint32_t attributes;
    bool directory;
  };
  const std::vector<Case> cases = {
      {"a/", 0x031E, 0100644u << 16, true},        // the name decides
      {"a\\", 0x0014, 0, false},                   // a backslash alone does not
      {"a", 0x0014, 0x10, true},                   // MS-DOS directory bit
      {"a", 0x0B14, 0x10, true},                   // NTFS
      {"a", 0x0E14, 0x10, true},                   // VFAT
      {"a", 0x0014, 0x20, false},                  // archive bit only
      {"a", 0x031E, 0040755u << 16, true},         // Unix directory
      {"a", 0x131E, 0040755u << 16, true},         // macOS
      {"a", 0x031E, (0100644u << 16) | 0x10, false},  // a DOS bit on a Unix file means nothing
      {"a", 0x031E, 0120777u << 16, false},        // symbolic link
      {"a", 0x0A14, 0x10, false},                  // another system: only the name counts
  };
  std::vector<ZipMember> members;
  for (const Case& c : cases) {
    // Each member is stored and empty, so only the name, the creator and the attributes differ.
    members.push_back({.name = c.name, .method = 0, .versionMadeBy = c.versionMadeBy, .externalAttributes = c.attributes});
  }
  // The same name twice is fine for the reader; give each a distinct one anyway.
  for (std::size_t i = 0; i < members.size(); ++i) members[i].name = std::to_string(i) + members[i].name;
  const ZipImage image = buildZip(members);
  ByteReaderAt reader(bytesOf(image));
  Result<Archive> archive = Archive::open(reader, reader.size());
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(archive->entries()[i].isDirectory(), cases[i].directory) << i << " " << cases[i].name;
  }
}

TEST(ZipReader, ByteReaderAtReadsLikeAFile) {
  const std::string text = "0123456789";
  ByteReaderAt reader(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::uint8_t buffer[4];
  struct Case {
    std::uint64_t offset;
    std::size_t count;
    std::string bytes;
  };
  // Reads are cut off at the end. The 4-byte buffer gets only "89" at offset 8. At the end, and
  // even at the largest offset, the result is 0 bytes, not an error.
  for (const Case& c : {Case{0, 4, "0123"}, Case{8, 2, "89"}, Case{10, 0, ""}, Case{~0ull, 0, ""}}) {
    Result<std::size_t> got = reader.readAt(buffer, c.offset);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *got), c.bytes);
  }
}

TEST(ZipReader, ManyMembersThroughZip64EndRecords) {
  std::vector<ZipMember> members;
  // 65,546 members is more than 65,535, so buildZip writes the ZIP64 end record.
  const std::size_t count = 65536 + 10;
  members.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    members.push_back({.name = "m/" + std::to_string(i), .data = std::string(1, static_cast<char>('a' + i % 26)), .method = 0});
  }
  const ZipImage image = buildZip(members);
  ByteReaderAt reader(bytesOf(image));
  Result<Archive> archive = Archive::open(reader, reader.size());
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  ASSERT_EQ(archive->entries().size(), count);
  // The first member, the one at index 65,535 (the largest count a 16-bit field can hold), and the
  // last.
  for (std::size_t i : {std::size_t{0}, std::size_t{65535}, count - 1}) {
    EXPECT_EQ(archive->entries()[i].name, "m/" + std::to_string(i));
    EXPECT_EQ(readMember(*archive, i, 16).data, members[i].data);
  }
}

TEST(ZipReader, Zip64ExtraFieldOnSmallMembers) {
  // Small sizes held in the ZIP64 extra field, behind 0xFFFFFFFF markers, with a forced ZIP64 end.
  const ZipImage image = buildZip({{.name = "a.txt", .data = "hello zip64", .zip64 = true},
                                   {.name = "b.txt", .data = "second", .method = 0, .zip64 = true}},
                                  {.forceZip64End = true});
  ByteReaderAt reader(bytesOf(image));
  Result<Archive> archive = Archive::open(reader, reader.size());
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  EXPECT_EQ(readMember(*archive, 0, 64).data, "hello zip64");
  EXPECT_EQ(readMember(*archive, 1, 64).data, "second");
}

// An archive larger than 4 GiB without holding it: runs of zeros the builder left out are
// produced on the fly.
class SparseReaderAt final : public ReaderAt {
 public:
  // Keeps a reference, so the image must outlive the reader.
  explicit SparseReaderAt(const ZipImage& image) : image_(image) {}
  // Each pass walks the gaps in order (the builder adds them in member order) to find the run that
  // holds at. skipped adds up the gaps wholly before at, so at − skipped is its index in bytes.
  // Example: with a gap at 30 of length 100, at = 50 lies in the gap (zeros up to 130), and at =
  // 140 maps to byte 40. Reading stops at image_.size, so an offset past it gives 0.
  Result<std::size_t> readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) override {
    std::size_t done = 0;
    while (done < buffer.size() && offset + done < image_.size) {
      const std::uint64_t at = offset + done;
      std::uint64_t skipped = 0;  // zeros left out before `at`
      bool inGap = false;
      std::uint64_t runEnd = image_.size;
      for (const ZipImage::Gap& gap : image_.gaps) {
        if (at >= gap.at + gap.length) {
          skipped += gap.length;
        } else if (at >= gap.at) {
          inGap = true;
          runEnd = gap.at + gap.length;
          break;
        } else {
          runEnd = gap.at;
          break;
        }
      }
      // Each pass fills at most up to the end of the current run or of the buffer, whichever comes
      // first.
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - done, runEnd - at));
      if (inGap) {
        std::memset(buffer.data() + done, 0, count);
      } else {
        std::memcpy(buffer.data() + done, image_.bytes.data() + (at - skipped), count);
      }
      done += count;
    }
    return done;
  }

 private:
  const ZipImage& image_;
};

// The CRC of length zero bytes without allocating length bytes. It combines the CRC of a 1 MiB
// zero block once per whole block, then adds the rest from the same block. For 2^32 + 4097, that
// is 4096 blocks plus 4097 bytes.
std::uint32_t crcOfZeros(std::uint64_t length) {
  std::vector<std::uint8_t> block(1 << 20, 0);
  const std::uint32_t blockCrc = static_cast<std::uint32_t>(crc32(0, block.data(), static_cast<uInt>(block.size())));
  std::uint32_t crc = 0;
  std::uint64_t left = length;
  while (left >= block.size()) {
    crc = static_cast<std::uint32_t>(crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size())));
    left -= block.size();
  }
  return static_cast<std::uint32_t>(crc32(crc, block.data(), static_cast<uInt>(left)));
}

TEST(ZipReader, MemberAndOffsetsBeyondFourGiB) {
  // Just over 4 GiB, so the size and the next member's offset both need ZIP64.
  const std::uint64_t bigSize = (std::uint64_t{1} << 32) + 4097;
  // A stored member of zeroLength zeros. crc must be given, because the builder would otherwise
  // take the CRC of the empty data.
  const ZipImage image = buildZip({{.name = "big.bin", .method = 0, .crc = crcOfZeros(bigSize), .zeroLength = bigSize, .zip64 = true},
                                   {.name = "after.txt", .data = "behind the big one", .method = 8}});
  // Checks that the second local header lies past 32 bits, so its central entry must use the ZIP64
  // offset.
  ASSERT_GT(image.localOffsets[1], std::uint64_t{0xFFFFFFFF});
  SparseReaderAt reader(image);
  // The length passed in is image.size, which includes the gap, not the bytes actually held.
  Result<Archive> archive = Archive::open(reader, image.size);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  EXPECT_EQ(archive->entries()[0].uncompressedSize, bigSize);
  EXPECT_EQ(archive->entries()[1].localHeaderOffset, image.localOffsets[1]);
  EXPECT_EQ(readMember(*archive, 1, 64).data, "behind the big one");

  Result<MemberStream> stream = archive->openMember(0);
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  // A 4 MiB buffer, counting bytes without keeping them, so more than 4 GiB is read without
  // holding it.
  std::vector<std::uint8_t> buffer(4 << 20);
  std::uint64_t total = 0;
  for (;;) {
    Result<std::size_t> got = stream->read(buffer);
    ASSERT_TRUE(got.ok()) << got.error().message();
    if (*got == 0) break;
    total += *got;
  }
  EXPECT_EQ(total, bigSize);
}

// A member inflating far past its declared size stops with an error, and no byte beyond the
// declared size reaches the caller.
TEST(ZipReader, MemberLongerThanDeclaredStopsAtTheDeclaredSize) {
  // 16 MiB of one letter deflates to very little, while the declared size is 1000.
  const std::string plenty(16 << 20, 'z');
  for (std::uint16_t method : {std::uint16_t{8}}) {
    const ZipImage image = buildZip({{.name = "bomb", .data = plenty, .method = method, .declaredSize = 1000}});
    ByteReaderAt reader(bytesOf(image));
    Result<Archive> archive = Archive::open(reader, reader.size());
    ASSERT_TRUE(archive.ok()) << archive.error().message();
    // One chunk exactly the declared size and one much larger, and neither may deliver a byte past
    // 1000.
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{256 * 1024}}) {
      const ReadOutcome outcome = readMember(*archive, 0, chunk);
      EXPECT_EQ(outcome.error, "zip: member data exceeds its declared size");
      EXPECT_EQ(outcome.data.size(), 1000u);
    }
  }
}

// Damage done to a good archive, and the reader's answer: an error when opening the archive,
// or when opening or reading the member (index 1, "b.txt").
struct Damage {
  std::string what;
  std::function<void(std::vector<ZipMember>&)> members;
  std::function<void(ZipImage&)> bytes;
  std::string openError;    // empty: the archive opens
  std::string memberError;  // error of member 1 when opening or reading it
};

// a and b are deflated by default and c is stored. Member damages target b, and c must still read
// afterwards.
std::vector<ZipMember> goodMembers() {
  return {{.name = "a.txt", .data = "first member, first member, first member"},
          {.name = "b.txt", .data = "second member, deflated: second member, second member"},
          {.name = "c.txt", .data = "third", .method = 0}};
}

TEST(ZipReader, DamagedArchivesGiveErrors) {
  // A generic lambda that does nothing, converting to either std::function type.
  auto none = [](auto&) {};
  const std::string invalid = "zip: not a valid zip file";
  const std::vector<Damage> damages = {
      {"no end record", none, [](ZipImage& z) { z.bytes.resize(z.bytes.size() - 22); }, invalid, ""},
      {"end record cut short", none, [](ZipImage& z) { z.bytes.resize(z.bytes.size() - 1); }, invalid, ""},
      {"central directory beyond the end", none, [](ZipImage& z) { testing::patch32(z, z.bytes.size() - 6, 0x7FFFFFF0); }, invalid, ""},
      {"central directory size too large", none, [](ZipImage& z) { testing::patch32(z, z.bytes.size() - 10, 0x10000); }, invalid, ""},
      {"absurd member count", none,
       [](ZipImage& z) {
         testing::patch16(z, z.bytes.size() - 12, 0xFFFE);
         testing::patch16(z, z.bytes.size() - 14, 0xFFFE);
       },
       invalid, ""},
      {"count larger than the entries", none, [](ZipImage& z) { testing::patch16(z, z.bytes.size() - 12, 4); }, invalid, ""},
      {"count smaller than the entries", none, [](ZipImage& z) { testing::patch16(z, z.bytes.size() - 12, 2); }, invalid, ""},
      {"central header signature", none, [](ZipImage& z) { z.bytes[z.centralOffsets[1]] = 'X'; }, invalid, ""},
      {"name with NUL", [](auto& m) { m[1].name = std::string("b\0.txt", 6); }, nullptr, "zip: member name contains a NUL byte", ""},
      {"member offset inside the directory", [](auto& m) { m[1].headerOffset = 0; m[0].headerOffset = 1u << 20; }, nullptr, invalid, ""},
      {"two members at one offset", [](auto& m) { m[1].headerOffset = 0; }, nullptr, "zip: overlapping members", ""},
      {"data running into the next member", [](auto& m) { m[1].declaredCompressed = 500; }, nullptr, "", "zip: member data out of range"},
      {"local header signature", none, [](ZipImage& z) { z.bytes[z.localOffsets[1]] = 'X'; }, "", invalid},
      {"local name differs", [](auto& m) { m[1].localName = "B.txt"; }, nullptr, "", "zip: local header does not match the central directory"},
      {"encrypted", [](auto& m) { m[1].flags = 1; }, nullptr, "", "zip: encrypted members are not supported"},
      {"other method", [](auto& m) { m[1].method = 12; m[1].stored = "xx"; }, nullptr, "", "zip: unsupported compression method 12"},
      {"stored sizes differ", [](auto& m) { m[1].method = 0; m[1].declaredSize = 3; }, nullptr, "", invalid},
      {"checksum", [](auto& m) { m[1].crc = 0x12345678; }, nullptr, "", "zip: checksum error"},
      {"stored checksum", [](auto& m) { m[1].method = 0; m[1].crc = 1; }, nullptr, "", "zip: checksum error"},
      {"declared larger than the data", [](auto& m) { m[1].declaredSize = 1000; }, nullptr, "", "zip: member size differs from the declared size"},
      {"compressed data cut short", [](auto& m) { m[1].declaredCompressed = 10; }, nullptr, "", "zip: unexpected end of member data"},
      {"not deflate data", [](auto& m) { m[1].stored = std::string(40, '\xFF'); }, nullptr, "", "zip: invalid deflate data"},
      {"ZIP64 locator pointing nowhere", none,
       [](ZipImage& z) {
         // Turn the first four bytes of the comment-free tail's predecessor into a locator.
         const std::size_t at = z.bytes.size() - 22 - 20;
         testing::patch32(z, at, 0x07064b50);
         // +8 is the low half of the locator's 8-byte record offset, so it points far past the
         // archive.
         testing::patch32(z, at + 8, 0x7FFFFFFF);
       },
       invalid, ""},
      {"ZIP64 offset without its extra field", none, [](ZipImage& z) { testing::patch32(z, z.centralOffsets[1] + 42, 0xFFFFFFFF); }, invalid, ""},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<ZipMember> members = goodMembers();
    damage.members(members);
    // The members are edited, then built, then the bytes are patched, in that order, because the
    // patches use the built offsets.
    ZipImage image = buildZip(members);
    if (damage.bytes) damage.bytes(image);
    ByteReaderAt reader(bytesOf(image));
    Result<Archive> archive = Archive::open(reader, reader.size());
    if (!damage.openError.empty()) {
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error().message(), damage.openError);
      continue;
    }
    ASSERT_TRUE(archive.ok()) << archive.error().message();
    // A tiny chunk and a large chunk must end with the same error.
    EXPECT_EQ(readMember(*archive, 1, 7).error, damage.memberError);
    EXPECT_EQ(readMember(*archive, 1, 64 * 1024).error, damage.memberError);
    // Damage to member 1 must not spoil member 2.
    EXPECT_EQ(readMember(*archive, 2, 64).data, "third");
  }
}

// Every truncation and a sweep of single-byte changes: errors or data, never a crash (the
// sanitizers of this build watch every read).
TEST(ZipReader, EveryTruncationAndByteChangeIsHandled) {
  std::vector<ZipMember> members = goodMembers();
  // An empty directory entry and a ZIP64 member with a forced ZIP64 end give the sweep ZIP64
  // structures to change.
  members.push_back({.name = "d/", .method = 0});
  members.push_back({.name = "z.txt", .data = "zip64 extra", .zip64 = true});
  const ZipImage good = buildZip(members, {.forceZip64End = true});
  auto exercise = [](std::span<const std::uint8_t> bytes) {
    ByteReaderAt reader(bytes);
    Result<Archive> archive = Archive::open(reader, reader.size());
    if (!archive) return;
    for (std::size_t i = 0; i < archive->entries().size(); ++i) (void)readMember(*archive, i, 13);
  };
  // Every prefix, from empty up to one byte short of the whole archive.
  for (std::size_t size = 0; size < good.bytes.size(); ++size) exercise(std::span(good.bytes).first(size));
  std::vector<std::uint8_t> changed = good.bytes;
  for (std::size_t at = 0; at < changed.size(); ++at) {
    // Three values per position: 0, 0xFF, and the original with its low bit flipped. The byte is
    // restored afterwards, so each run differs from the good archive in one byte only.
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(good.bytes[at] ^ 0x01)}) {
      changed[at] = value;
      exercise(changed);
    }
    changed[at] = good.bytes[at];
  }
}

}  // namespace
}  // namespace torvanel::zip
