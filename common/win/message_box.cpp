/*
 * Converts both UTF-8 texts to wide strings for MessageBoxW and returns its result unchanged.
 */
#include "common/win/message_box.h"

#include "common/core/text.h"

namespace torvanel::win {

int showMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
  return ::MessageBoxW(owner, wptr(text).get(), wptr(caption).get(), flags);
}

}  // namespace torvanel::win
