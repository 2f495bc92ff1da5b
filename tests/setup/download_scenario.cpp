/*
 * Client helpers for the setup-servers fixture. They find the scenario folder through
 * TORVANEL_SETUP_SCENARIO_DIR, empty it, write scenario files, parse the server's requests.log and
 * build deterministic bodies. Every helper goes through setupScenarioDir, so a missing variable
 * turns each call into a recorded failure against a path that does not exist.
 */
#include "tests/setup/download_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/win/files.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {

std::string setupScenarioDir() {
  const char* dir = std::getenv("TORVANEL_SETUP_SCENARIO_DIR");
  // An empty value counts as unset.
  if (dir == nullptr || *dir == '\0') {
    ADD_FAILURE() << "TORVANEL_SETUP_SCENARIO_DIR is not set: the fixture setup-servers did not run";
    return "Z:\\nonexistent-setup-scenario";
  }
  return dir;
}

void resetSetupScenario() {
  const std::string dir = setupScenarioDir();
  // The "*" listing includes "." and "..", which are skipped below. A failed listing returns from
  // the function before anything is removed.
  Result<std::vector<std::string>> names = win::listDirectory(dir, "*");
  ASSERT_TRUE(names) << names.error().message();
  for (const std::string& name : *names) {
    if (name == "." || name == "..") continue;
    // A file that cannot be removed is recorded as a failure, and the loop goes on with the rest.
    Status removed = win::removeFile(dir + "\\" + name);
    EXPECT_TRUE(removed) << removed.error().message();
  }
}

void writeSetupScenarioFile(std::string_view name, std::string_view content) {
  writeFile(setupScenarioDir() + "\\" + std::string(name), content);
}

std::vector<RecordedRequest> setupServerRequests() {
  std::vector<RecordedRequest> requests;
  const std::string log = readFile(setupScenarioDir() + "\\requests.log");
  std::size_t start = 0;
  // Lines are split on '\n' alone, so any '\r' stays at the end of the fourth field. A trailing
  // newline ends the loop without producing an empty line.
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // Each line must hold exactly host, method, path and user agent, separated by tabs. A blank
    // line gives one field and is reported as malformed.
    if (fields.size() != 4) {
      ADD_FAILURE() << "malformed line in requests.log: " << line;
      continue;
    }
    requests.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return requests;
}

std::string rhinoStandinJar() {
  std::string jar;
  jar.reserve(1360000);
  char line[64];
  for (int i = 0; i < 40000; ++i) {
    const int n = std::snprintf(line, sizeof line, "rhino 1.9.1 stand-in, line %06d\n", i);
    jar.append(line, static_cast<std::size_t>(n));
  }
  return jar;
}

std::string downloadPattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The pattern repeats every 251 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace torvanel::testing
