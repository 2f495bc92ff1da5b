/*
 * Converts between bytes and Base64 text in the standard alphabet. A decode table built at compile
 * time maps each byte to its 6-bit value or to -1. Encoding packs three bytes into 24 bits and
 * writes four symbols. Decoding drops line breaks, requires a length that is a multiple of four,
 * and unpacks each group of four, writing fewer bytes when the last group ends in padding.
 */
#include "common/core/base64.h"

#include <array>
#include <cstdint>

namespace torvanel {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t kNotInAlphabet = -1;

// Every byte starts as kNotInAlphabet, so the decoder rejects "=", line breaks and all bytes above
// 127. Only the 64 alphabet symbols get their index 0..63.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two symbols and "=="; two give three symbols and "=". For example "M"
  // (0x4D) makes the group 0x4D0000, whose symbols 19 and 16 read "TQ==".
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') symbols += c;
  }
  // The length is counted after line breaks are dropped, so "TQ=" fails here. Empty text passes
  // and decodes to empty bytes.
  if (symbols.size() % 4 != 0) return std::nullopt;

  std::string out;
  out.reserve(symbols.size() / 4 * 3);
  for (std::size_t i = 0; i < symbols.size(); i += 4) {
    const bool last = i + 4 == symbols.size();
    // Padding may only close the last group: "xx==" or "xxx=".
    std::size_t padding = 0;
    // A "=" anywhere else is not taken as padding and fails the table lookup below. This covers
    // any earlier group and positions 0 or 1 of the last group, as in "x=y=".
    if (last && symbols[i + 3] == '=') padding = symbols[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const std::int8_t value = kDecodeTable[static_cast<unsigned char>(symbols[i + k])];
      if (value == kNotInAlphabet) return std::nullopt;
      // Each symbol fills 6 bits from the top of the 24-bit group: k=0 goes to bit 18, k=3 to bit
      // 0.
      group |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    // A padded group yields fewer bytes: "==" keeps only the top byte, "=" keeps the top two.
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace torvanel
