#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvanel {

// The ASCII letters A–Z in lower case; every other byte, UTF-8 included, stays as it is.
// Unlike std::tolower it does not depend on the C runtime's locale.
char toLowerAscii(char c);
std::string toLowerAscii(std::string_view text);

// Compares two texts, ignoring the case of the ASCII letters A–Z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// UTF-8 inside the programs, UTF-16 only at the Windows call. Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// A zero-terminated UTF-16 copy of a UTF-8 text for one Windows call. A text that holds a
// zero character has no such copy: get() is then null, which the call receives in its place.
// There is no implicit conversion to a pointer: `const wchar_t* p = wptr(text);` would keep a
// pointer into a temporary that is gone at the end of the line. Write `wptr(text).get()` inside
// the call, or keep the WideText in a variable for as long as the pointer is used.
class WideText {
 public:
  explicit WideText(std::string_view text);
  const wchar_t* get() const { return text_ ? reinterpret_cast<const wchar_t*>(text_->c_str()) : nullptr; }

 private:
  std::optional<std::u16string> text_;
};

inline WideText wptr(std::string_view text) { return WideText(text); }

// The UTF-16 text of a Windows string, converted to UTF-8.
inline std::string fromWide(const wchar_t* text, std::size_t length) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}
std::string fromWide(const wchar_t* zeroTerminated);
inline std::wstring toWide(std::string_view text) {
  std::u16string wide = utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace torvanel
