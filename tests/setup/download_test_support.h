#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::setup {

struct Report {
  std::string text;
  int percent = 0;
  bool operator==(const Report&) const = default;
};
void PrintTo(const Report& report, std::ostream* out);

// What a run of the install engine reported.
struct Recorded {
  Status status;
  std::vector<std::string> texts;  // every progress text, from the install state's log text
  std::vector<Report> reports;     // the state as a window saw it at each progress message
  int finalPercent = 0;
};

// Runs `body` on a thread of its own while a message-only window of this thread receives the
// progress messages, as the wizard would.
Recorded recordProgress(const std::function<Status()>& body);

}  // namespace torvanel::setup
