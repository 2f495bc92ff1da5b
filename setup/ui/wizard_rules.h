#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvanel::setup::ui {

// The three buttons at the bottom as a page shows them.
struct ButtonRules {
  bool backVisible = false;
  bool cancelVisible = false;
  bool cancelEnabled = false;
  bool nextEnabled = false;
  std::string_view nextCaption;
};
// `succeeded` matters on the finish page only: after a success there is nothing to cancel.
ButtonRules buttonRules(int page, bool succeeded);

// The text without white space at both ends (the Unicode White_Space characters, as UTF-8).
std::string trimWhiteSpace(std::string_view text);

// The directory field's first text: ProgramFiles (empty counts as unset) with the product folder.
std::string defaultInstallDir(std::optional<std::string_view> programFiles);

// The finish page text and the error box text after a failed installation.
std::string failurePageText(std::string_view errorText, std::string_view logPath);
std::string failureBoxText(std::string_view errorText, std::string_view logPath);
// The start-up failure box of the entry.
std::string startFailureText(std::string_view errorText, std::string_view logPath);
std::string elevationFailureText(std::string_view errorText);

}  // namespace torvanel::setup::ui
