/*
 * Shows the shell's folder dialog and turns the chosen item list into a file-system path, falling
 * back to the current value.
 */
#include "setup/ui/browse_folder.h"

#include <shlobj.h>

#include <vector>

#include "common/core/text.h"
#include "common/win/handles.h"
#include "setup/ui/wizard_texts.h"

namespace torvanel::setup::ui {
namespace {

struct ItemListTraits {
  using Type = PIDLIST_ABSOLUTE;
  static Type invalid() { return nullptr; }
  static void close(Type list) { ::CoTaskMemFree(list); }
};

}  // namespace

std::string browseFolder(HWND owner, const std::string& current) {
  win::ComScope com;
  std::vector<wchar_t> displayName(MAX_PATH);
  const std::wstring title = toWide(texts::kBrowseTitle);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName.data();
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  // A null list means the dialog was cancelled; a returned list is freed with CoTaskMemFree when
  // `list` leaves scope.
  win::UniqueAny<ItemListTraits> list(::SHBrowseForFolderW(&info));
  if (!list) return current;
  std::vector<wchar_t> path(32768);
  // An empty path also counts as no choice, so the dialog never empties the field.
  if (!::SHGetPathFromIDListW(list.get(), path.data()) || path[0] == L'\0') return current;
  return fromWide(path.data());
}

}  // namespace torvanel::setup::ui
