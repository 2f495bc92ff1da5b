/*
 * Reads ZIP archives through a ReaderAt. Archive::open finds the end record in the archive's tail,
 * follows a ZIP64 locator when one precedes it, and parses each central directory entry through a
 * DirectoryCursor. It checks that members lie before the directory and gives each member a limit:
 * the next member's header offset, or the directory start for the last member. openMember checks
 * the local header against the entry and returns a MemberStream, whose State reads stored bytes
 * directly or inflates raw deflate while keeping a CRC-32 and an output count. End is reported
 * only after both match the directory, and an error repeats on every later read.
 */
#include "common/zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <optional>

namespace torvanel::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
// Fixed sizes of each record before its variable name, extra and comment parts.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
// A comment length is 16 bits, so the end record starts within the last kMaxCommentSize + kEndSize
// bytes.
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 0x0001;

// Large enough that a big member costs few reads of the source; small members get a buffer of
// their own compressed size.
constexpr std::size_t kInputBufferSize = 256 * 1024;
// Smallest window DirectoryCursor reads at a time; a larger take gets a window of its own size.
constexpr std::size_t kDirectoryChunkSize = 64 * 1024;

// notValid marks broken structure; unexpectedEnd marks member data cut short.
Error notValid() { return Error("zip: not a valid zip file"); }
Error unexpectedEnd() { return Error("zip: unexpected end of member data"); }

// Little-endian assembly; p must point at 2, 4 or 8 readable bytes respectively.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Exactly buffer.size() bytes at `offset`; running out of data is a damaged archive.
Status readExactly(ReaderAt& source, std::span<std::uint8_t> buffer, std::uint64_t offset, Error (*shortRead)()) {
  // shortRead chooses the error for a short read, so a truncated structure reports as an invalid
  // archive rather than a read failure.
  Result<std::size_t> got = source.readAt(buffer, offset);
  if (!got) return got.error();
  if (*got != buffer.size()) return shortRead();
  return {};
}

// Sequential reads through the central directory in chunks, so that a directory that claims
// to be huge costs memory only for what is really there.
class DirectoryCursor {
 public:
  // Covers the half-open range [start, end); the window starts empty, so the first take always
  // reads.
  DirectoryCursor(ReaderAt& source, std::uint64_t start, std::uint64_t end) : source_(source), position_(start), end_(end) {}

  // Never wraps: take never moves position_ past end_.
  std::uint64_t remaining() const { return end_ - position_; }

  // The next `count` bytes, valid until the next call.
  Result<const std::uint8_t*> take(std::size_t count) {
    // Written as a subtraction so position_ + count cannot overflow; asking past the directory's
    // end is damage.
    if (count > end_ - position_) return notValid();
    // Rereads when the requested bytes are not all inside the window, e.g. window at 1000 of 65536
    // bytes, take(46) at 66500: 66546 > 66536, so a new window starts at 66500.
    if (position_ < windowStart_ || position_ + count > windowStart_ + window_.size()) {
      // At least count, so the whole take fits; at most what remains, so nothing beyond the
      // directory is read.
      const std::uint64_t length = std::min<std::uint64_t>(std::max(count, kDirectoryChunkSize), end_ - position_);
      window_.resize(static_cast<std::size_t>(length));
      windowStart_ = position_;
      if (Status read = readExactly(source_, window_, position_, notValid); !read) return read.error();
    }
    const std::uint8_t* out = window_.data() + (position_ - windowStart_);
    position_ += count;
    return out;
  }

 private:
  ReaderAt& source_;
  std::uint64_t position_;
  std::uint64_t end_;
  std::uint64_t windowStart_ = 0;
  std::vector<std::uint8_t> window_;
};

// Where the central directory lies, taken from the end record or from the ZIP64 end record that
// replaces its values.
struct DirectoryLocation {
  std::uint64_t entryCount = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  // The directory must end at or before this offset (the end record that describes it).
  std::uint64_t limit = 0;
};

Result<DirectoryLocation> locateDirectory(ReaderAt& source, std::uint64_t archiveSize) {
  if (archiveSize < kEndSize) return notValid();
  // The whole archive is read when it is smaller than that, e.g. 100 bytes.
  const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, kMaxCommentSize + kEndSize);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
  const std::uint64_t tailStart = archiveSize - tailSize;
  if (Status read = readExactly(source, tail, tailStart, notValid); !read) return read.error();

  std::optional<std::size_t> found;
  // Scans backwards from the last position a full record fits (tail size minus 22), so the match
  // nearest the end wins.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    // A cheap test of the signature's low byte before reading all four.
    if (tail[i] != 0x50 || le32(&tail[i]) != kEndSignature) continue;
    const std::size_t commentSize = le16(&tail[i + 20]);
    // A signature whose comment length would run past the archive's end is skipped, such as a
    // match inside another record's bytes.
    if (i + kEndSize + commentSize <= tail.size()) {
      found = i;
      break;
    }
  }
  if (!found) return notValid();
  const std::uint8_t* end = &tail[*found];
  const std::uint64_t endOffset = tailStart + *found;

  // Total entries, directory size and directory offset sit at bytes 10, 12 and 16 of the end
  // record.
  DirectoryLocation where;
  where.entryCount = le16(end + 10);
  where.size = le32(end + 12);
  where.offset = le32(end + 16);
  where.limit = endOffset;

  // The ZIP64 locator, when present, directly precedes the end record.
  if (endOffset >= kZip64LocatorSize) {
    std::uint8_t locator[kZip64LocatorSize];
    const std::uint64_t locatorOffset = endOffset - kZip64LocatorSize;
    if (Status read = readExactly(source, locator, locatorOffset, notValid); !read) return read.error();
    if (le32(locator) == kZip64LocatorSignature) {
      const std::uint64_t recordOffset = le64(locator + 8);
      // The ZIP64 record must lie wholly before the locator, e.g. locator at 1000 allows a record
      // offset of at most 944.
      if (recordOffset > locatorOffset || locatorOffset - recordOffset < kZip64EndSize) return notValid();
      std::uint8_t record[kZip64EndSize];
      if (Status read = readExactly(source, record, recordOffset, notValid); !read) return read.error();
      // Its count, size and offset, at bytes 32, 40 and 48, replace the 16- and 32-bit ones.
      if (le32(record) != kZip64EndSignature) return notValid();
      where.entryCount = le64(record + 32);
      where.size = le64(record + 40);
      where.offset = le64(record + 48);
      where.limit = recordOffset;
    }
  }
  // The directory must fit in [0, limit]; the subtraction form cannot overflow.
  if (where.offset > where.limit || where.size > where.limit - where.offset) return notValid();
  // Every entry takes at least its fixed header: a count beyond that is a lie.
  if (where.entryCount > where.size / kCentralHeaderSize) return notValid();
  return where;
}

// Fills in the 64-bit values of the ZIP64 extra field for the fields whose 32-bit value says so.
Status applyZip64Extra(Entry& entry, const std::uint8_t* extra, std::size_t extraSize, bool needUncompressed,
                       bool needCompressed, bool needOffset) {
  // Walks the extra field's id/size blocks; a ZIP64 block holds 8-byte values in the fixed order
  // uncompressed, compressed, offset, and only for the fields flagged.
  bool haveZip64 = false;
  while (extraSize >= 4) {
    const std::uint16_t id = le16(extra);
    const std::size_t size = le16(extra + 2);
    extra += 4;
    extraSize -= 4;
    // A block claiming more bytes than remain ends the walk; the check below then judges what was
    // found.
    if (size > extraSize) break;
    if (id == kZip64ExtraId) {
      haveZip64 = true;
      const std::uint8_t* field = extra;
      std::size_t left = size;
      // Reads the next 8-byte value; a ZIP64 block too short for a flagged field makes the entry
      // invalid.
      auto next = [&](std::uint64_t& out) {
        if (left < 8) return false;
        out = le64(field);
        field += 8;
        left -= 8;
        return true;
      };
      if (needUncompressed && !next(entry.uncompressedSize)) return notValid();
      if (needCompressed && !next(entry.compressedSize)) return notValid();
      if (needOffset && !next(entry.localHeaderOffset)) return notValid();
      // Only the first ZIP64 block supplies values; a later one is skipped.
      needUncompressed = needCompressed = needOffset = false;
    }
    extra += size;
    extraSize -= size;
  }
  // An uncompressed size of exactly 0xFFFFFFFF without the extra field is possible in an old
  // archive; a compressed size or offset there would point nowhere sensible.
  if (!haveZip64 && (needCompressed || needOffset)) return notValid();
  return {};
}

// Reads the 46-byte fixed header and then name, extra and comment in one take, so all three stay
// valid together and the extra field follows the name.
Result<Entry> readEntry(DirectoryCursor& cursor) {
  Result<const std::uint8_t*> header = cursor.take(kCentralHeaderSize);
  if (!header) return header.error();
  const std::uint8_t* h = *header;
  if (le32(h) != kCentralHeaderSignature) return notValid();
  Entry entry;
  entry.versionMadeBy = le16(h + 4);
  entry.flags = le16(h + 8);
  entry.method = le16(h + 10);
  entry.crc32 = le32(h + 16);
  entry.compressedSize = le32(h + 20);
  entry.uncompressedSize = le32(h + 24);
  const std::size_t nameSize = le16(h + 28);
  const std::size_t extraSize = le16(h + 30);
  const std::size_t commentSize = le16(h + 32);
  entry.externalAttributes = le32(h + 38);
  entry.localHeaderOffset = le32(h + 42);

  Result<const std::uint8_t*> rest = cursor.take(nameSize + extraSize + commentSize);
  if (!rest) return rest.error();
  const std::uint8_t* name = *rest;
  // A NUL inside the name is refused; otherwise the name is kept byte for byte, with no check of
  // encoding or path parts.
  if (std::memchr(name, 0, nameSize) != nullptr) return Error("zip: member name contains a NUL byte");
  entry.name.assign(reinterpret_cast<const char*>(name), nameSize);

  // A 32-bit field of 0xFFFFFFFF says its real value lives in the ZIP64 extra field.
  const bool needUncompressed = entry.uncompressedSize == 0xFFFFFFFF;
  const bool needCompressed = entry.compressedSize == 0xFFFFFFFF;
  const bool needOffset = entry.localHeaderOffset == 0xFFFFFFFF;
  if (needUncompressed || needCompressed || needOffset) {
    if (Status zip64 = applyZip64Extra(entry, name + nameSize, extraSize, needUncompressed, needCompressed, needOffset);
        !zip64) {
      return zip64.error();
    }
  }
  return entry;
}

}  // namespace

// A trailing slash settles it; otherwise the host system in the high byte of versionMadeBy picks
// how the external attributes are read.
bool Entry::isDirectory() const {
  if (!name.empty() && name.back() == '/') return true;
  switch (versionMadeBy >> 8) {
    case 0:
    case 11:
    case 14:
      // For these hosts, attribute bit 0x10 marks a directory.
      return (externalAttributes & 0x10) != 0;
    case 3:
    case 19:
      // For these hosts, the high 16 bits hold a Unix mode, and 0x4000 is its directory file type.
      return ((externalAttributes >> 16) & 0xF000) == 0x4000;
    default:
      return false;
  }
}

// Progress of one member: the next source offset, compressed bytes not yet read, output produced
// so far, and the running CRC.
class MemberStream::State {
 public:
  State(ReaderAt& source, const Entry& entry, std::uint64_t dataOffset)
      : source_(source), position_(dataOffset), compressedLeft_(entry.compressedSize), declared_(entry.uncompressedSize),
        expectedCrc_(entry.crc32), deflated_(entry.method == kMethodDeflated) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // inflateEnd is called only when inflateInit2 succeeded.
  ~State() {
    if (inflating_) inflateEnd(&z_);
  }

  Status startInflate() {
    // The input buffer is the compressed size clamped to [1, 256 KiB], e.g. 1000 gives 1000 and 0
    // gives 1, so the allocation is never empty.
    const std::size_t size = static_cast<std::size_t>(std::clamp<std::uint64_t>(compressedLeft_, 1, kInputBufferSize));
    input_.reset(new std::uint8_t[size]);
    inputSize_ = size;
    z_ = z_stream{};
    // Raw deflate: members carry no zlib header.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return Error("zip: cannot start decompression");
    inflating_ = true;
    return {};
  }

  // A stored error repeats on every call; after a verified end each read gives 0. An empty buffer
  // is refused because a 0 result must mean end.
  Result<std::size_t> read(std::span<std::uint8_t> buffer) {
    if (failed_) return *failed_;
    if (ended_) return std::size_t{0};
    if (buffer.empty()) return Error("zip: read into an empty buffer");
    Result<std::size_t> got = deflated_ ? readDeflated(buffer) : readStored(buffer);
    if (!got) failed_ = got.error();
    return got;
  }

 private:
  // Runs only once all data is produced; end is reported only when both size and CRC match the
  // directory.
  Result<std::size_t> finish() {
    if (produced_ != declared_) return Error("zip: member size differs from the declared size");
    if (crc_ != expectedCrc_) return Error("zip: checksum error");
    ended_ = true;
    return std::size_t{0};
  }

  // Reads at most the bytes still declared, e.g. 100 declared, 70 produced, buffer 64: 30 are read
  // and the next call verifies.
  Result<std::size_t> readStored(std::span<std::uint8_t> buffer) {
    if (produced_ == declared_) return finish();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), declared_ - produced_));
    Result<std::size_t> got = source_.readAt(buffer.first(want), position_);
    if (!got) return got.error();
    if (*got != want) return unexpectedEnd();
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer.data(), want));
    position_ += want;
    produced_ += want;
    return want;
  }

  // Called only with the input used up; the compressed size was checked against the member's
  // limit, so a short read means the source shrank or failed.
  Status refill() {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(inputSize_, compressedLeft_));
    Result<std::size_t> got = source_.readAt(std::span(input_.get(), want), position_);
    if (!got) return got.error();
    if (*got != want) return unexpectedEnd();
    position_ += want;
    compressedLeft_ -= want;
    z_.next_in = input_.get();
    z_.avail_in = static_cast<uInt>(want);
    return {};
  }

  // Fills as much of the buffer as the data allows: fewer, larger chunks for the caller.
  Result<std::size_t> readDeflated(std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    for (;;) {
      if (streamEnded_) {
        if (total > 0) break;
        return finish();
      }
      // produced_ never exceeds declared_, because each request is capped by room.
      const std::uint64_t room = declared_ - produced_;
      std::uint8_t probe = 0;
      std::uint8_t* out = buffer.data() + total;
      // avail_out is a uInt, hence the UINT_MAX cap.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size() - total, room, std::uint64_t{UINT_MAX}}));
      // Reached when the caller's buffer is full or the declared size is produced.
      if (want == 0) {
        if (total > 0) break;
        // The declared size is reached but the stream has not ended: one more byte of output
        // would prove the member longer than it claims, and it never reaches the caller.
        out = &probe;
        want = 1;
      }
      // With no compressed bytes left, inflate runs on what it still holds and reports Z_BUF_ERROR
      // if that is not enough.
      if (z_.avail_in == 0 && compressedLeft_ > 0) {
        if (Status filled = refill(); !filled) return filled.error();
      }
      z_.next_out = out;
      z_.avail_out = static_cast<uInt>(want);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t made = want - z_.avail_out;
      if (out == &probe && made > 0) return Error("zip: member data exceeds its declared size");
      if (made > 0) {
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out, made));
        produced_ += made;
        total += made;
      }
      // The next pass returns what this call produced, or calls finish() when nothing was.
      if (rc == Z_STREAM_END) {
        streamEnded_ = true;
      } else if (rc == Z_BUF_ERROR) {
        // No progress was possible: with all input used, the data stops before its end.
        if (z_.avail_in == 0 && compressedLeft_ == 0) return unexpectedEnd();
        return Error("zip: invalid deflate data");
      } else if (rc != Z_OK) {
        return Error("zip: invalid deflate data");
      }
    }
    return total;
  }

  ReaderAt& source_;
  // position_ is the next source offset: compressed data for deflate, member bytes for stored.
  std::uint64_t position_;
  std::uint64_t compressedLeft_;
  std::uint64_t declared_;
  std::uint64_t produced_ = 0;
  std::uint32_t expectedCrc_;
  std::uint32_t crc_ = 0;
  bool deflated_;
  bool inflating_ = false;
  bool streamEnded_ = false;
  bool ended_ = false;
  // Holds the first error so that every later read returns it instead of continuing.
  std::optional<Error> failed_;
  z_stream z_{};
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t inputSize_ = 0;
};

MemberStream::MemberStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
MemberStream::MemberStream(MemberStream&&) noexcept = default;
MemberStream& MemberStream::operator=(MemberStream&&) noexcept = default;
MemberStream::~MemberStream() = default;

// The State keeps all progress; the stream object only owns it.
Result<std::size_t> MemberStream::read(std::span<std::uint8_t> buffer) { return state_->read(buffer); }

// Keeps a pointer to the source, so the source must outlive the Archive and every MemberStream it
// opens.
Archive::Archive(ReaderAt& source, std::vector<Entry> entries, std::vector<std::uint64_t> dataLimits)
    : source_(&source), entries_(std::move(entries)), dataLimits_(std::move(dataLimits)) {}

Result<Archive> Archive::open(ReaderAt& source, std::uint64_t size) {
  Result<DirectoryLocation> where = locateDirectory(source, size);
  if (!where) return where.error();

  std::vector<Entry> entries;
  // Capped so a large claimed count reserves little up front; the count was already bounded by the
  // directory size divided by 46.
  entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(where->entryCount, 65536)));
  // offset + size cannot overflow, because locateDirectory proved it at most limit.
  DirectoryCursor cursor(source, where->offset, where->offset + where->size);
  for (std::uint64_t i = 0; i < where->entryCount; ++i) {
    Result<Entry> entry = readEntry(cursor);
    if (!entry) return entry.error();
    // Members lie before the central directory, each with at least its fixed local header.
    if (entry->localHeaderOffset > where->offset || where->offset - entry->localHeaderOffset < kLocalHeaderSize) {
      return notValid();
    }
    entries.push_back(std::move(*entry));
  }
  // A directory with bytes left over holds entries the count does not admit to (a count that
  // wrapped past 65,535 without ZIP64 records): extracting only some of them would look like
  // success.
  if (cursor.remaining() != 0) return notValid();

  // Each member's header and data must end before the next member's header begins: members
  // that share or overlap their bytes are refused.
  std::vector<std::size_t> order(entries.size());
  // Sorts indices rather than entries, so entry order stays as in the directory.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].localHeaderOffset < entries[b].localHeaderOffset; });
  // The last member by offset keeps the directory start as its limit.
  std::vector<std::uint64_t> limits(entries.size(), where->offset);
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const std::uint64_t next = entries[order[k + 1]].localHeaderOffset;
    // Equal offsets are refused, so each limit is the next larger offset, e.g. headers at 0, 500
    // and 900 give limits 500, 900 and the directory start.
    if (next == entries[order[k]].localHeaderOffset) return Error("zip: overlapping members");
    limits[order[k]] = next;
  }
  return Archive(source, std::move(entries), std::move(limits));
}

Result<MemberStream> Archive::openMember(std::size_t index) const {
  if (index >= entries_.size()) return Error("zip: no such member");
  const Entry& entry = entries_[index];
  // Bit 0 of the flags marks an encrypted member.
  if (entry.flags & kFlagEncrypted) return Error("zip: encrypted members are not supported");
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    return Error("zip: unsupported compression method " + std::to_string(entry.method));
  }
  // Stored data is copied as is, so both sizes must agree.
  if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) return notValid();

  const std::uint64_t headerOffset = entry.localHeaderOffset;
  const std::uint64_t limit = dataLimits_[index];
  std::uint8_t header[kLocalHeaderSize];
  // open() only ordered the offsets, so members closer than a local header are caught here, e.g.
  // headers at 100 and 120 leave 20 bytes, fewer than 30.
  if (limit - headerOffset < kLocalHeaderSize) return Error("zip: overlapping members");
  if (Status read = readExactly(*source_, header, headerOffset, notValid); !read) return read.error();
  if (le32(header) != kLocalHeaderSignature) return notValid();
  const std::size_t nameSize = le16(header + 26);
  const std::size_t extraSize = le16(header + 28);
  // Name and extra lengths sit at bytes 26 and 28 of the local header; sizes come from the central
  // directory, not from this header.
  const std::uint64_t dataOffset = headerOffset + kLocalHeaderSize + nameSize + extraSize;
  // Header, name, extra and data must all end by the limit, e.g. data at 150, limit 500,
  // compressed 400: 400 > 350 is refused.
  if (dataOffset > limit || entry.compressedSize > limit - dataOffset) return Error("zip: member data out of range");

  // The local header repeats the name and method; a different one means the directory and the
  // data disagree about what is stored here.
  if (le16(header + 8) != entry.method || nameSize != entry.name.size()) {
    return Error("zip: local header does not match the central directory");
  }
  // The local name is read and compared byte for byte against the directory's name.
  std::string localName(nameSize, '\0');
  if (Status read = readExactly(*source_, std::span(reinterpret_cast<std::uint8_t*>(localName.data()), nameSize),
                                headerOffset + kLocalHeaderSize, notValid);
      !read) {
    return read.error();
  }
  if (localName != entry.name) return Error("zip: local header does not match the central directory");

  // Inflation is started only for deflated members; a stored member's State needs no decompressor.
  auto state = std::make_unique<MemberStream::State>(*source_, entry, dataOffset);
  if (entry.method == kMethodDeflated) {
    if (Status started = state->startInflate(); !started) return started.error();
  }
  return MemberStream(std::move(state));
}

}  // namespace torvanel::zip
