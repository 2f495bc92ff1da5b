#pragma once

#include <windows.h>

#include <chrono>

#include "tests/harness/desktop_standin/journal.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/standin_behaviour.h"

namespace torvanel::standin {

// The local server of a "--base" start. Silent, garbage and close apply to every connection;
// the other modes shape only the answer to GET /api/status. A shutdown that is granted sets
// `exitRequested` once its answer has gone out.
class StatusServer {
 public:
  StatusServer(const testing::StandinBehaviour& behaviour, const Journal& journal, HANDLE exitRequested)
      : behaviour_(behaviour), journal_(journal), exitRequested_(exitRequested) {}

  Status start();
  std::uint16_t port() const { return server_.port(); }

 private:
  void serve(SOCKET client);
  void answerStatus(SOCKET client);
  void answerAndExit(SOCKET client, int status, bool exit);

  const testing::StandinBehaviour& behaviour_;
  const Journal& journal_;
  HANDLE exitRequested_;
  std::chrono::steady_clock::time_point listeningSince_;
  testing::LoopbackServer server_;
};

}  // namespace torvanel::standin
