/*
 * Builds ZIP archives in memory: the local headers with their data, then the central directory,
 * then an optional ZIP64 end record with its locator, and always the classic end record. Each
 * ZipMember can override what a truthful archive would hold (checksum, sizes, header offset, local
 * name, stored bytes), so tests can build damaged or hostile archives. A member with zeroLength
 * stands for a run of zeros that is never held in memory. The run is recorded in ZipImage::gaps,
 * and ZipImage::size counts it, so a reader can supply the zeros itself. patch16 and patch32 then
 * change single fields in the built bytes.
 */
#pragma once

// Builds ZIP archives in memory for the tests of the ZIP reader (native) and of the
// extraction (under Wine), with every field open to a lie.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace torvanel::testing {

// Negative window bits give raw deflate with no zlib header or trailer, which is what ZIP method 8
// stores. The output is sized with deflateBound, so one Z_FINISH call must finish. Any zlib
// failure aborts the process instead of returning an error.
inline std::string deflateRaw(std::string_view data, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The CRC-32 that ZIP headers store. The cast to uInt limits one call to inputs under 4 GiB.
inline std::uint32_t crcOf(std::string_view data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct ZipMember {
  std::string name;
  std::string data;
  std::uint16_t method = 8;
  std::uint16_t versionMadeBy = 0x031E;  // Unix
  // Unix mode 0100644 (a regular file, rw-r--r--) in the high 16 bits.
  std::uint32_t externalAttributes = 0100644u << 16;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc;               // default: of `data`
  std::optional<std::uint64_t> declaredSize;      // default: data.size()
  std::optional<std::string> stored;              // the bytes as stored; default: `data`, deflated for method 8
  std::optional<std::string> localName;           // default: `name`
  std::uint64_t zeroLength = 0;                   // stored zeros that are not held in memory (see ZipImage::gaps)
  bool zip64 = false;                             // sizes and offset through the ZIP64 extra field
  std::optional<std::uint64_t> headerOffset;      // a lie in the central directory
  // Like headerOffset, this changes only the central directory. The local header always gets the
  // real stored size.
  std::optional<std::uint64_t> declaredCompressed;
};

// A stored, empty entry with Unix directory mode 040755. The name is kept as given, so a caller
// may pass it with or without a trailing '/'.
inline ZipMember directoryMember(std::string name) {
  ZipMember m;
  m.name = std::move(name);
  m.method = 0;
  m.externalAttributes = 0040755u << 16;
  return m;
}

struct ZipImage {
  struct Gap {
    std::uint64_t at;  // virtual offset where the zeros begin
    std::uint64_t length;
  };
  std::vector<std::uint8_t> bytes;  // the archive without its gaps
  std::vector<Gap> gaps;            // runs of zeros left out of `bytes`
  std::vector<std::uint64_t> localOffsets;
  std::vector<std::uint64_t> centralOffsets;  // within `bytes` when there are no gaps
  std::uint64_t size = 0;                     // with the gaps

  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

struct ZipOptions {
  bool forceZip64End = false;  // also written for more than 65,535 members or offsets past 4 GiB
  std::string comment;
};

namespace detail {
// Writes little-endian and keeps only the low 16 bits. For example, a name length of 65,536 would
// be written as 0.
inline void put16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
inline void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}
inline void putText(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
}  // namespace detail

// Members are written in the order given. The central directory reuses each member's stored bytes
// and real offset, with the overrides applied only there.
inline ZipImage buildZip(const std::vector<ZipMember>& members, const ZipOptions& options = {}) {
  using namespace detail;
  ZipImage image;
  std::vector<std::uint8_t>& out = image.bytes;
  // virtualOffset counts the gaps and out.size() does not, so the two differ after the first
  // zeroLength member.
  std::uint64_t virtualOffset = 0;  // offset in the archive as a reader sees it
  auto here = [&] { return virtualOffset; };
  auto emit = [&](const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    virtualOffset += bytes.size();
  };

  struct Written {
    std::string stored;
    std::uint64_t storedSize;
    std::uint64_t offset;
  };
  std::vector<Written> written;
  for (const ZipMember& m : members) {
    Written w;
    // An explicit stored value wins. Otherwise method 8 is deflated, and every other method stores
    // data unchanged.
    w.stored = m.stored ? *m.stored : (m.method == 8 ? deflateRaw(m.data) : m.data);
    // With zeroLength, the stored size is the length of the gap, and the stored string is ignored.
    w.storedSize = m.zeroLength > 0 ? m.zeroLength : w.stored.size();
    w.offset = here();
    // The declared uncompressed size: the override if given, otherwise the gap length, otherwise
    // the data length.
    const std::uint64_t declared = m.declaredSize.value_or(m.zeroLength > 0 ? m.zeroLength : m.data.size());
    const std::string& localName = m.localName ? *m.localName : m.name;
    std::vector<std::uint8_t> header;
    put32(header, 0x04034b50);
    put16(header, m.zip64 ? 45 : 20);
    put16(header, m.flags);
    put16(header, m.method);
    // A modification time of zero and a fixed date word, so the same members always give the same
    // bytes.
    put16(header, 0);
    put16(header, 0x5C21);
    // The checksum is taken from data, not from the stored bytes. A zeroLength member has empty
    // data, so it needs an explicit crc.
    put32(header, m.crc.value_or(crcOf(m.data)));
    // 0xFFFFFFFF in both size fields sends the reader to the ZIP64 extra field for the real
    // values.
    put32(header, m.zip64 ? 0xFFFFFFFF : w.storedSize);
    put32(header, m.zip64 ? 0xFFFFFFFF : declared);
    put16(header, localName.size());
    // 20 = a 4-byte extra-field header plus two 8-byte sizes.
    put16(header, m.zip64 ? 20 : 0);
    putText(header, localName);
    if (m.zip64) {
      // Tag 1 is the ZIP64 extra field. In a local header it holds the uncompressed size, then the
      // compressed size.
      put16(header, 1);
      put16(header, 16);
      put64(header, declared);
      put64(header, w.storedSize);
    }
    emit(header);
    // The gap starts right after this member's header. Only its position and length are recorded,
    // and no zeros are appended.
    if (m.zeroLength > 0) {
      image.gaps.push_back({virtualOffset, m.zeroLength});
      virtualOffset += m.zeroLength;
    } else {
      std::vector<std::uint8_t> data(w.stored.begin(), w.stored.end());
      emit(data);
    }
    image.localOffsets.push_back(w.offset);
    written.push_back(std::move(w));
  }

  const std::uint64_t centralStart = here();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    const Written& w = written[i];
    const std::uint64_t declared = m.declaredSize.value_or(m.zeroLength > 0 ? m.zeroLength : m.data.size());
    // The lies about compressed size and header offset go into the central directory only, so the
    // central entry and the local header disagree.
    const std::uint64_t compressed = m.declaredCompressed.value_or(w.storedSize);
    const std::uint64_t offset = m.headerOffset.value_or(w.offset);
    const bool bigOffset = offset >= 0xFFFFFFFF;
    // The central entry turns to ZIP64 on its own once any value reaches 0xFFFFFFFF, even without
    // m.zip64. An example is a member behind a 4 GiB gap, whose offset exceeds 32 bits.
    const bool zip64 = m.zip64 || bigOffset || declared >= 0xFFFFFFFF || compressed >= 0xFFFFFFFF;
    // This records the index in bytes, not the virtual offset.
    image.centralOffsets.push_back(out.size());
    std::vector<std::uint8_t> header;
    put32(header, 0x02014b50);
    put16(header, m.versionMadeBy);
    put16(header, zip64 ? 45 : 20);
    put16(header, m.flags);
    put16(header, m.method);
    put16(header, 0);
    put16(header, 0x5C21);
    put32(header, m.crc.value_or(crcOf(m.data)));
    put32(header, zip64 ? 0xFFFFFFFF : compressed);
    put32(header, zip64 ? 0xFFFFFFFF : declared);
    put16(header, m.name.size());
    // 28 = a 4-byte header plus three 8-byte values.
    put16(header, zip64 ? 28 : 0);
    // The comment length, the starting disk number and the internal attributes are all zero.
    put16(header, 0);
    put16(header, 0);
    put16(header, 0);
    put32(header, m.externalAttributes);
    put32(header, zip64 ? 0xFFFFFFFF : offset);
    putText(header, m.name);
    if (zip64) {
      put16(header, 1);
      put16(header, 24);
      // All three values are written whenever the entry is ZIP64, because all three 32-bit fields
      // then hold 0xFFFFFFFF.
      put64(header, declared);
      put64(header, compressed);
      put64(header, offset);
    }
    emit(header);
  }
  const std::uint64_t centralSize = here() - centralStart;
  // A ZIP64 end is written when it is forced, when there are more than 65,535 members, or when the
  // directory starts at or past 0xFFFFFFFF.
  const bool zip64End = options.forceZip64End || members.size() > 0xFFFF || centralStart >= 0xFFFFFFFF;
  std::vector<std::uint8_t> tail;
  if (zip64End) {
    // The locator below points back to this virtual offset.
    const std::uint64_t recordOffset = here();
    put32(tail, 0x06064b50);
    // 44 is the record's length after its first 12 bytes (the signature and this field): 56 − 12.
    put64(tail, 44);
    put16(tail, 45);
    put16(tail, 45);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, members.size());
    put64(tail, members.size());
    put64(tail, centralSize);
    put64(tail, centralStart);
    // The ZIP64 locator: its signature, disk 0, the record's offset, and one disk in total.
    put32(tail, 0x07064b50);
    put32(tail, 0);
    put64(tail, recordOffset);
    put32(tail, 1);
  }
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  // With a ZIP64 end, the classic fields hold 0xFFFF or 0xFFFFFFFF, which sends the reader to the
  // ZIP64 record.
  put16(tail, zip64End ? 0xFFFF : members.size());
  put16(tail, zip64End ? 0xFFFF : members.size());
  put32(tail, zip64End ? 0xFFFFFFFF : centralSize);
  put32(tail, zip64End ? 0xFFFFFFFF : centralStart);
  put16(tail, options.comment.size());
  putText(tail, options.comment);
  emit(tail);
  // The total size, gaps included, is what a reader must be told the archive's length is.
  image.size = virtualOffset;
  return image;
}

// Writes a little-endian value into bytes at an index within bytes, not at a virtual offset.
// vector::at throws std::out_of_range past the end.
inline void patch32(ZipImage& image, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image.bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void patch16(ZipImage& image, std::uint64_t at, std::uint16_t value) {
  image.bytes.at(at) = static_cast<std::uint8_t>(value);
  image.bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace torvanel::testing
