#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvanel {

// Compares two texts, ignoring the case of the ASCII letters A–Z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// UTF-8 inside the programs, UTF-16 only at the Windows call. Invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// A zero-terminated UTF-16 copy of a UTF-8 text for one Windows call. A text that holds a
// zero character has no such copy: get() is then null, which the call receives in its place.
class WideText {
 public:
  explicit WideText(std::string_view text);
  const wchar_t* get() const { return text_ ? reinterpret_cast<const wchar_t*>(text_->c_str()) : nullptr; }
  operator const wchar_t*() const { return get(); }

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
