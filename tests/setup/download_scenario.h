#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvanel::testing {

// Client side of the fixture "setup-servers" (tests/servers/setup_servers.py, which documents
// the scenario files): HTTPS stand-ins of the Adoptium API ("localhost"), the primary Maven host
// ("localhost") and the secondary one ("127.0.0.1"), all on 127.0.0.1:443.

struct RecordedRequest {
  std::string host;  // without the port
  std::string method;
  std::string path;  // with the query
  std::string userAgent;
};

// The scenario folder (Windows path); the test fails when the fixture did not run.
std::string setupScenarioDir();
// Deletes every file in the scenario folder: the defaults apply and the request log is empty.
void resetSetupScenario();
void writeSetupScenarioFile(std::string_view name, std::string_view content);
// Every request since the last reset, in the order the server received them.
std::vector<RecordedRequest> setupServerRequests();

// The bytes that both Maven stand-ins serve as rhino-1.9.1.jar ("ok"); their SHA-256 is the
// test preset's TORVANEL_RHINO_SHA256.
std::string rhinoStandinJar();
// The body of GET /download?bytes=<size>: byte i is i mod 251.
std::string downloadPattern(std::size_t size);

}  // namespace torvanel::testing
