#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace torvanel::standin {

// The stand-in's files beside its executable. Every line is written with one WriteFile on a
// handle opened for appending, so lines of several processes never mix.
class Journal {
 public:
  explicit Journal(std::string folder) : folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }
  void recordStart() const;
  // One line in the events file: {"pid", "time", "event", ...fields}.
  void event(std::string_view name, nlohmann::json fields = nlohmann::json::object()) const;

 private:
  std::string folder_;
};

// Milliseconds since 1970-01-01 UTC.
long long unixTimeMs();

}  // namespace torvanel::standin
