#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "setup/install/install_sequence.h"
#include "setup/install/local_server.h"
#include "setup/install/registration.h"
#include "tests/harness/loopback_server.h"
#include "tests/setup/install_fixture.h"
#include "tests/setup/download_scenario.h"
#include "tests/setup/install_scenario.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// Download progress texts begin with one of these labels followed by " – " and a changing figure.
// The log and report checks below use the labels to separate those lines from the fixed steps.
const std::string kDownloadLabel = "Benötigte Komponenten werden heruntergeladen";
const std::string kRhinoLabel = "Programmbibliotheken werden heruntergeladen";

// Adds a SetupScenario to the fixture, so a test can choose what the runtime API and the Maven
// hosts answer before the install runs.
class InstallSequenceTest : public InstallTest {
 protected:
  // Its constructor calls reset, so each test starts from the reset scenario until serveRuntime or
  // a fail call changes it.
  SetupScenario scenario_;
};

TEST_F(InstallSequenceTest, FullInstallLeavesLayoutEntryShortcutsAndLog) {
  // The seeded tree holds a read-only file and files the new payload lacks, so the checks below
  // show the folder is replaced, not merged.
  seedPreviousInstallation(installDir_);
  // A plain file already sits at the desktop shortcut path; the later shortcut check shows it gets
  // overwritten by a real shortcut.
  writeFile(desktopShortcut(), "an older shortcut");
  // No checksum argument, so no listing is written here and the archive keeps the digest the
  // scenario gives it.
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  // true asks for a desktop shortcut; the next test shows that false removes an earlier one.
  const std::vector<PostedMessage> posted = install(true);

  // Exactly one completion must be posted and it must be the last message. Its wParam is 1 on
  // success and 0 on failure, as the failure tests check.
  ASSERT_EQ(completions(posted), 1);
  EXPECT_EQ(posted.back().message, setup::kCompletionMessage);
  ASSERT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
  EXPECT_EQ(setup::installState().percent, 100);
  EXPECT_EQ(setup::installState().statusText, "Installation abgeschlossen.");
  EXPECT_EQ(setup::launcherPath(), installDir_ + "\\TorvanelDevelopmentTool.exe");
  // Temporary download folders are gone after a successful run as well.
  EXPECT_TRUE(temporaryFolders().empty());

  // Payload, runtime without its top folder, Rhino; nothing of the earlier installation.
  for (const char* file : {"TorvanelDevelopmentTool.exe", "Uninstall.exe", "app.ico", "logo.png", "LICENSE.txt",
                           "VERSION", "update-package.json", "server\\torvanel-runtime.jar", "server\\termspawn.exe",
                           "server\\ftpseal.exe", "runtime\\bin\\java.exe", "runtime\\bin\\javaw.exe",
                           "runtime\\release", "lib\\rhino-1.9.1.jar"}) {
    EXPECT_TRUE(fileExists(installDir_ + "\\" + file)) << file;
  }
  // VERSION holds the new version with a trailing newline, while the seeded package file said
  // 5.1.6.
  EXPECT_EQ(readFile(installDir_ + "\\VERSION"), "5.1.7\n");
  EXPECT_EQ(readFile(installDir_ + "\\lib\\rhino-1.9.1.jar"), SetupScenario::rhinoJarBytes());
  // These files exist only in the seeded installation, so their absence shows the whole old tree
  // went, including the read-only notes.txt.
  for (const char* old : {"runtime\\bin\\old.dll", "lib\\old.jar", "server\\notes.txt"}) {
    EXPECT_FALSE(fileExists(installDir_ + "\\" + old)) << old;
  }

  // A missing or non-string value records a failure and yields an empty string, so the comparison
  // fails too instead of dereferencing nothing.
  const auto text = [](const char* name) {
    const std::optional<RegistryValue> value = readUninstallValue(name);
    EXPECT_TRUE(value && value->type == REG_SZ) << name;
    return value ? value->text : std::string();
  };
  EXPECT_EQ(text("DisplayName"), "Torvanel Development Tool");
  EXPECT_EQ(text("DisplayVersion"), "5.1.7");
  EXPECT_EQ(text("Publisher"), "olvex");
  EXPECT_EQ(text("InstallLocation"), installDir_);
  // The icon and uninstall strings are quoted because the install folder name contains spaces.
  EXPECT_EQ(text("DisplayIcon"), "\"" + installDir_ + "\\app.ico\"");
  EXPECT_EQ(text("UninstallString"), "\"" + installDir_ + "\\Uninstall.exe\"");
  EXPECT_EQ(text("QuietUninstallString"), "\"" + installDir_ + "\\Uninstall.exe\" --quiet");
  for (const char* flag : {"NoModify", "NoRepair"}) {
    const std::optional<RegistryValue> value = readUninstallValue(flag);
    ASSERT_TRUE(value && value->type == REG_DWORD) << flag;
    EXPECT_EQ(value->number, 1u) << flag;
  }
  const std::optional<RegistryValue> size = readUninstallValue("EstimatedSize");
  ASSERT_TRUE(size && size->type == REG_DWORD);
  EXPECT_GT(size->number, 100u);  // the programs alone are several hundred KiB

  // Both shortcuts start the launcher in the install folder, with icon index 0 of app.ico.
  for (const std::string& path : {startMenuShortcut(), desktopShortcut()}) {
    const std::optional<ShortcutInfo> link = loadShortcut(path);
    ASSERT_TRUE(link) << path;
    EXPECT_EQ(link->target, installDir_ + "\\TorvanelDevelopmentTool.exe");
    EXPECT_EQ(link->workingDir, installDir_);
    EXPECT_EQ(link->description, "Torvanel Development Tool");
    EXPECT_EQ(link->iconPath, installDir_ + "\\app.ico");
    EXPECT_EQ(link->iconIndex, 0);
  }

  // The log keeps the order of the run; download figures lie between the fixed texts.
  const std::vector<std::string> log = logMessages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Setup v5.1.7 gestartet. Installationsziel: " + installDir_);
  std::vector<std::string> fixed;
  // Progress lines vary in number and figures with the transfer, so only a labelled line
  // containing "Download abgeschlossen" is kept. Every other line must match the list below
  // exactly and in order.
  for (const std::string& line : log) {
    if (line.rfind(kDownloadLabel + " – ", 0) == 0 || line.rfind(kRhinoLabel + " – ", 0) == 0) {
      if (line.find("Download abgeschlossen") == std::string::npos) continue;
    }
    fixed.push_back(line);
  }
  // The list ends with two lines: "Installation abgeschlossen." is also the final status text, and
  // the last line follows it.
  const std::vector<std::string> expected = {
      "Setup v5.1.7 gestartet. Installationsziel: " + installDir_,
      "Beende eine eventuell laufende DuzUzazoz-Instanz…",
      "Laufzeitumgebung wird vorbereitet…",
      "Benötigte Komponenten werden heruntergeladen…",
      kDownloadLabel + " – Download abgeschlossen",
      kRhinoLabel + " – Download abgeschlossen",
      "Installationsdateien werden geschrieben…",
      "Laufzeitumgebung wird eingerichtet…",
      "Installation wird geprüft…",
      "Startmenü und Verknüpfungen werden eingerichtet…",
      "Programm wird in Windows registriert…",
      "Installation abgeschlossen.",
      "Installation erfolgreich abgeschlossen.",
  };
  EXPECT_EQ(fixed, expected);

  // Every fixed step with its percentage, as each report was made; the two downloads report
  // within their bands.
  std::vector<std::pair<std::string, int>> steps;
  // reports() pairs each status text with the percentage it was reported at.
  for (const auto& [text, percent] : reports()) {
    if (text.rfind(kDownloadLabel + " – ", 0) == 0) {
      // The two download bands lie between the download step's 15 and the next fixed step's 65
      // without overlapping: runtime 15 to 55, Rhino 57 to 62.
      EXPECT_TRUE(percent >= 15 && percent <= 55) << text << " " << percent;
    } else if (text.rfind(kRhinoLabel + " – ", 0) == 0) {
      EXPECT_TRUE(percent >= 57 && percent <= 62) << text << " " << percent;
    } else {
      steps.emplace_back(text, percent);
    }
  }
  // The fixed steps rise from 5 to 100 and each appears once, in run order.
  const std::vector<std::pair<std::string, int>> expectedSteps = {
      {"Beende eine eventuell laufende DuzUzazoz-Instanz…", 5},
      {"Laufzeitumgebung wird vorbereitet…", 10},
      {"Benötigte Komponenten werden heruntergeladen…", 15},
      {"Installationsdateien werden geschrieben…", 65},
      {"Laufzeitumgebung wird eingerichtet…", 72},
      {"Installation wird geprüft…", 80},
      {"Startmenü und Verknüpfungen werden eingerichtet…", 87},
      {"Programm wird in Windows registriert…", 94},
      {"Installation abgeschlossen.", 100},
  };
  EXPECT_EQ(steps, expectedSteps);
  // Nothing of the build is left beside the install folder.
  EXPECT_EQ(entriesBeside(installDir_), std::vector<std::string>{});

  // The progress bar never runs backwards.
  int last = 0;
  // Only progress messages are compared. For example, a runtime figure of 55, then Rhino at 57,
  // then 65 passes; any drop fails.
  for (const PostedMessage& m : posted) {
    if (m.message != setup::kProgressMessage) continue;
    EXPECT_GE(m.percent, last);
    last = m.percent;
  }
}

TEST_F(InstallSequenceTest, ClearedDesktopFlagRemovesAnEarlierDesktopShortcut) {
  writeFile(desktopShortcut(), "an older shortcut");
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  // With false, the earlier desktop shortcut is deleted, but the Start-menu shortcut is still
  // made.
  const std::vector<PostedMessage> posted = install(false);

  ASSERT_EQ(completions(posted), 1);
  ASSERT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
  EXPECT_FALSE(fileExists(desktopShortcut()));
  EXPECT_TRUE(loadShortcut(startMenuShortcut()).has_value());
}

TEST_F(InstallSequenceTest, WithoutProgramDataAndPublicNoShortcutIsMade) {
  ::SetEnvironmentVariableW(L"ProgramData", nullptr);
  ::SetEnvironmentVariableW(L"PUBLIC", L"");
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  const std::vector<PostedMessage> posted = install(true);

  ASSERT_EQ(completions(posted), 1);
  ASSERT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
  EXPECT_FALSE(fileExists(startMenuShortcut()));
  EXPECT_FALSE(fileExists(desktopShortcut()));
}

// Failures before the point of no return leave an earlier installation as it was.
TEST_F(InstallSequenceTest, DownloadFailuresKeepThePreviousInstallation) {
  struct Case {
    const char* name;
    std::function<void(SetupScenario&)> arrange;
    std::string expectedPrefix;
  };
  const std::vector<Case> cases = {
      {"API answers 503", [](SetupScenario& s) { s.failAdoptium(503); },
       "Java-21-Runtime konnte nicht ermittelt werden: Adoptium API: HTTP 503"},
      {"API lists no runtime", [](SetupScenario& s) { s.answerAdoptium(200, "[]"); },
       "Java-21-Runtime konnte nicht ermittelt werden: Adoptium API lieferte keine passende "
       "Windows-x64-JRE-21-Runtime"},
      {"runtime with another digest",
       [](SetupScenario& s) { s.serveRuntime(SetupScenario::kRuntimeArchive, std::string(64, '0')); },
       "Java-21-Runtime konnte nicht geladen werden: SHA-256-Prüfung fehlgeschlagen. Erwartet " +
           std::string(64, '0') + ", erhalten "},
      {"both Maven hosts fail",
       [](SetupScenario& s) {
         s.serveRuntime(SetupScenario::kRuntimeArchive);
         // The primary host fails first, but the expected error carries the secondary host's 500,
         // so both hosts are tried and the last failure is reported.
         s.failMaven(SetupScenario::Host::Primary, 404);
         s.failMaven(SetupScenario::Host::Secondary, 500);
       },
       "Rhino 1.9.1 konnte nicht geladen werden: Download fehlgeschlagen: HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs into a fresh, seeded folder whose name contains a space, so no case sees
    // another's leftovers.
    TempDir previous{"torvanel-previous-"};
    const std::string dir = previous / "Torvanel Development Tool";
    seedPreviousInstallation(dir);
    // Reset before arrange, so one case's answers never carry into the next.
    scenario_.reset();
    c.arrange(scenario_);

    // installProduct is called directly with the seeded folder instead of the fixture's
    // installDir_.
    const std::vector<PostedMessage> posted = drive([&] { setup::installProduct(dir, true); });

    ASSERT_EQ(completions(posted), 1);
    EXPECT_EQ(posted.back().wParam, 0u);
    const std::string error = setup::installState().errorText;
    // rfind at position 0 returns 0 only when the error starts with expectedPrefix, so this is a
    // prefix test.
    EXPECT_EQ(error.rfind(c.expectedPrefix, 0), 0u) << error;
    // The error is also the last log line, behind "FEHLER: ".
    EXPECT_EQ(logMessages().back(), "FEHLER: " + error);
    // The old files, the read-only one included, keep their content, so nothing was replaced
    // before the failure.
    EXPECT_EQ(readFile(dir + "\\lib\\old.jar"), "old library");
    EXPECT_EQ(readFile(dir + "\\server\\notes.txt"), "old server file");
    EXPECT_TRUE(temporaryFolders().empty());
    EXPECT_FALSE(readUninstallValue("DisplayName").has_value());
    // Clears the shared install state, so the next case's completion and error text are its own.
    setup::resetInstallState();
  }
}

// A shortcut that cannot be saved ends the run before anything later: no desktop shortcut after
// a failed Start-menu one, no uninstall entry after either.
TEST_F(InstallSequenceTest, ShortcutFailuresStopBeforeTheRegistration) {
  struct Case {
    const char* name;
    std::string blocked;  // made a folder, where the shortcut file would go
    std::string expectedPrefix;
  };
  const std::vector<Case> cases = {
      {"Start menu", startMenuShortcut(), "Startmenü-Verknüpfung: IPersistFile.Save: 0x"},
      {"desktop", desktopShortcut(), "Desktop-Verknüpfung: IPersistFile.Save: 0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& blocked = c.blocked;
    // A folder at the shortcut's path makes IPersistFile.Save fail, and the error then carries its
    // code after "0x".
    ASSERT_TRUE(win::createDirectories(blocked).ok());
    scenario_.reset();
    scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

    const std::vector<PostedMessage> posted = install(true);

    ASSERT_EQ(completions(posted), 1);
    EXPECT_EQ(posted.back().wParam, 0u);
    const std::string error = setup::installState().errorText;
    EXPECT_EQ(error.rfind(c.expectedPrefix, 0), 0u) << error;
    EXPECT_FALSE(readUninstallValue("DisplayName").has_value());
    // After a failed Start-menu shortcut the desktop one is never made. The desktop case gets no
    // such check, because its Start-menu shortcut comes first and succeeds.
    if (blocked == startMenuShortcut()) {
      EXPECT_FALSE(fileExists(desktopShortcut()));
    }
    ::RemoveDirectoryW(toWide(blocked).c_str());
    setup::resetInstallState();
  }
}

// A file in use in the previous installation. Windows refuses to rename a folder with an open
// file inside: the swap fails and the previous installation stays whole. Wine renames it: the
// new installation takes its place, and what of the previous one cannot be deleted stays in the
// folder set aside, named in the setup log. Either way there is one outcome, and never half an
// installation.
TEST_F(InstallSequenceTest, FileInUseInThePreviousInstallationNeverLeavesHalfOfIt) {
  seedPreviousInstallation(installDir_);
  const std::string locked = installDir_ + "\\server\\in-use.jar";
  writeFile(locked, "held open");
  // Share mode 0 keeps every other opener out while holder lives, which is until the test returns.
  win::UniqueFile holder(::CreateFileW(toWide(locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  // Records the paths and contents before the run, to compare with if the swap is refused.
  const auto before = snapshotTree(installDir_);
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  const std::vector<PostedMessage> posted = install(true);

  ASSERT_EQ(completions(posted), 1);
  EXPECT_TRUE(temporaryFolders().empty());
  const std::vector<std::string> beside = entriesBeside(installDir_);
  // wParam 0 is the refused-rename outcome, in which the tree must equal the snapshot and nothing
  // may lie beside it.
  if (posted.back().wParam == 0u) {
    const std::string error = setup::installState().errorText;
    EXPECT_EQ(error.rfind("vorhandene Installation konnte nicht ersetzt werden: rename ", 0), 0u) << error;
    EXPECT_EQ(snapshotTree(installDir_), before);
    EXPECT_EQ(beside, std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(readFile(installDir_ + "\\VERSION"), "5.1.7\n");
  EXPECT_FALSE(fileExists(installDir_ + "\\server\\in-use.jar"));
  // On success exactly one entry lies beside the install folder: the set-aside old folder, named
  // from the folder name plus ".alt-".
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside[0].rfind("Torvanel Development Tool.alt-", 0), 0u) << beside[0];
  const std::string aside = joinPath(parentPath(installDir_), beside[0]);
  // Only the open file is left (its content cannot be read while it is held).
  std::vector<std::string> left;
  // Only the paths are collected, because the held file's content cannot be read.
  for (const auto& [path, content] : snapshotTree(aside)) left.push_back(path);
  EXPECT_EQ(left, (std::vector<std::string>{"server\\", "server\\in-use.jar"}));
  const std::vector<std::string> log = logMessages();
  // The log must report the incomplete removal and name the held file.
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           return line.rfind("Der bisherige Installationsordner konnte nicht vollständig entfernt "
                                             "werden: ", 0) == 0 &&
                                  line.find("in-use.jar") != std::string::npos;
                         }),
            log.end());
}

TEST_F(InstallSequenceTest, RuntimeWithoutJavawFailsAfterUnpacking) {
  // The archive lacks javaw.exe, so the download and checksum pass and only the check after
  // unpacking fails.
  scenario_.serveRuntime(SetupScenario::kRuntimeArchiveWithoutJavaw);

  const std::vector<PostedMessage> posted = install(true);

  ASSERT_EQ(completions(posted), 1);
  EXPECT_EQ(posted.back().wParam, 0u);
  const std::string error = setup::installState().errorText;
  // The message is followed by the missing path, which itself contains javaw.exe.
  EXPECT_EQ(error.rfind("javaw.exe fehlt nach dem Entpacken: ", 0), 0u) << error;
  EXPECT_NE(error.find("javaw.exe"), std::string::npos);
  // The failure comes before shortcuts and registration, so neither exists afterwards.
  EXPECT_FALSE(fileExists(startMenuShortcut()));
  EXPECT_FALSE(readUninstallValue("DisplayName").has_value());
  EXPECT_TRUE(temporaryFolders().empty());
}

// A folder picked by mistake keeps every file: nothing is asked of any server, no temporary
// folder is made.
TEST_F(InstallSequenceTest, RefusesAFolderWithOtherData) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> arrange;  // returns the chosen path
  };
  const std::vector<Case> cases = {
      {"documents", [](const TempDir& t) {
         // Unrelated files and no identity file make the folder foreign.
         writeFile(t / "Dokumente\\Steuer 2026.pdf", "wichtig");
         writeFile(t / "Dokumente\\README.md", "mine");
         return t / "Dokumente";
       }},
      {"identity of another product", [](const TempDir& t) {
         // An identity file naming another product also makes the folder foreign.
         writeFile(t / "Andere\\update-package.json", "{\"product\": \"Anderes Werkzeug\", \"version\": \"1.0\"}");
         return t / "Andere";
       }},
      {"a file at the path", [](const TempDir& t) {
         // A regular file at the chosen path is refused with the same message.
         writeFile(t / "notiz.txt", "a file, not a folder");
         return t / "notiz.txt";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir chosenRoot{"torvanel-chosen-"};
    const std::string chosen = c.arrange(chosenRoot);
    scenario_.reset();
    scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

    const std::vector<PostedMessage> posted = drive([&] { setup::installProduct(chosen, true); });

    ASSERT_EQ(completions(posted), 1);
    EXPECT_EQ(posted.back().wParam, 0u);
    EXPECT_EQ(setup::installState().errorText, setup::foreignFolderMessage(chosen));
    EXPECT_NE(setup::installState().errorText.find(chosen), std::string::npos);
    EXPECT_TRUE(scenario_.requests().empty());
    EXPECT_TRUE(temporaryFolders().empty());
    EXPECT_FALSE(readUninstallValue("DisplayName").has_value());
    setup::resetInstallState();
  }
  // A separate refused run, after which the unrelated file must still hold its content.
  TempDir kept{"torvanel-chosen-"};
  writeFile(kept / "Dokumente\\Steuer 2026.pdf", "wichtig");
  drive([&] { setup::installProduct(kept / "Dokumente", true); });
  EXPECT_EQ(readFile(kept / "Dokumente\\Steuer 2026.pdf"), "wichtig");
}

// The folder of the registered installation may hold anything: it is ours.
TEST_F(InstallSequenceTest, ReplacesTheRegisteredInstallLocationWithoutIdentityFile) {
  // The stray file and the missing identity file would make the folder foreign, but the uninstall
  // entry written next already names this folder.
  writeFile(installDir_ + "\\stray.txt", "left by hand");
  ASSERT_TRUE(setup::writeUninstallRegistry(installDir_, installDir_ + "\\Uninstall.exe", installDir_ + "\\app.ico", 1)
                  .ok());
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  const std::vector<PostedMessage> posted = install(true);

  ASSERT_EQ(completions(posted), 1);
  EXPECT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
  // The stray file is gone because the whole folder was replaced.
  EXPECT_FALSE(fileExists(installDir_ + "\\stray.txt"));
}

// A fault that escapes the steps still ends the run with one completion message, and the
// temporary folder made so far goes.
TEST_F(InstallSequenceTest, UnexpectedFaultsEndTheRunOnce) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"standard exception", [] { throw std::runtime_error("Speicher erschöpft"); },
       "unerwarteter Fehler: Speicher erschöpft"},
      {"out of memory", [] { throw std::bad_alloc(); }, "unerwarteter Fehler: std::bad_alloc"},
      {"anything else", [] { throw 42; }, "unerwarteter Fehler: unbekannte Ausnahme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A temporary folder made inside the body, which the registered clean-up must remove after the
    // fault.
    const std::string madeTemp = tempDir_ + "\\olvex-appserver-108-1";
    const std::vector<PostedMessage> posted = drive([&] {
      // runGuarded runs the body with an InstallRun; clean-ups registered through atEnd still run
      // when the body throws.
      setup::runGuarded([&](setup::InstallRun& run) -> Status {
        writeFile(madeTemp + "\\runtime.zip", "partial");
        run.atEnd([&] { removeTree(madeTemp); });
        // A std::exception yields its what() text, std::bad_alloc its own what(), and any other
        // thrown value a fixed text, each behind "unerwarteter Fehler: ".
        c.fault();
        return {};
      });
    });
    ASSERT_EQ(completions(posted), 1);
    EXPECT_EQ(posted.back().wParam, 0u);
    EXPECT_EQ(setup::installState().errorText, c.expected);
    // The clean-up ran despite the throw.
    EXPECT_FALSE(fileExists(madeTemp + "\\runtime.zip"));
    EXPECT_TRUE(temporaryFolders().empty());
    setup::resetInstallState();
  }
}

// Once the success is posted, nothing that follows (a clean-up that throws, a late error) posts
// a second completion; the other clean-ups still run.
TEST_F(InstallSequenceTest, NothingAfterASuccessPostsASecondCompletion) {
  struct Case {
    const char* name;
    std::function<Status(setup::InstallRun&)> afterSuccess;
  };
  const std::vector<Case> cases = {
      {"clean-up throws",
       [](setup::InstallRun& run) -> Status {
         run.atEnd([] { throw std::runtime_error("Ordner gesperrt"); });
         return {};
       }},
      {"clean-up runs out of memory",
       [](setup::InstallRun& run) -> Status {
         run.atEnd([] { throw std::bad_alloc(); });
         return {};
       }},
      {"late error", [](setup::InstallRun&) -> Status { return Error("zu spät"); }},
      {"late fault", [](setup::InstallRun&) -> Status { throw std::runtime_error("zu spät"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool cleanedUp = false;
    const std::vector<PostedMessage> posted = drive([&] {
      setup::runGuarded([&](setup::InstallRun& run) -> Status {
        run.atEnd([&] { cleanedUp = true; });
        // succeed posts the success completion; whatever the body does afterwards must not post
        // another.
        run.succeed();
        return c.afterSuccess(run);
      });
    });
    ASSERT_EQ(completions(posted), 1);
    EXPECT_EQ(posted.back().wParam, 1u);
    // A late error or fault does not fill in the error text of a run that already succeeded.
    EXPECT_EQ(setup::installState().errorText, "");
    // This clean-up still runs even when another registered clean-up throws.
    EXPECT_TRUE(cleanedUp);
    setup::resetInstallState();
  }
}

// With nothing listening, the status request is refused at once, so stopServer succeeds without
// any shutdown request.
TEST(StopServerTest, NothingListeningPassesWithoutShutdownRequest) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(setup::appServerResponds());
  EXPECT_TRUE(setup::stopServer().ok());
  // One refused status request, far below the 6 s that a shutdown wait would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(StopServerTest, RunningApplicationIsAskedOnceAndGone) {
  // true: after the shutdown request the played server stops answering status requests, so it
  // counts as gone.
  PlayedApplication application(true);
  EXPECT_TRUE(setup::appServerResponds());
  const Status stopped = setup::stopServer();
  EXPECT_TRUE(stopped.ok()) << stopped.error().message();
  // The shutdown is requested exactly once.
  EXPECT_EQ(application.shutdowns(), 1);
}

TEST(StopServerTest, ApplicationThatStaysFailsAfterItsDeadline) {
  // false: the played server keeps answering status requests, so stopServer waits for its deadline
  // and fails.
  PlayedApplication application(false);
  const Status stopped = setup::stopServer();
  ASSERT_FALSE(stopped.ok());
  // The message names the port from product::kLocalServerPort.
  EXPECT_EQ(stopped.error().message(),
            "eine laufende Instanz von Torvanel Development Tool auf Port 32191 konnte nicht beendet werden");
  EXPECT_EQ(application.shutdowns(), 1);
}

// A server that answers 503 to every request counts as not running, so no shutdown POST is sent.
TEST(StopServerTest, StatusOtherThan200CountsAsNotRunning) {
  LoopbackServer server;
  std::atomic<int> shutdowns{0};
  ASSERT_TRUE(server
                  .start(product::kLocalServerPort,
                         [&](SOCKET client) {
                           const std::optional<HttpRequest> request = readHttpRequest(client);
                           if (request && request->method == "POST") ++shutdowns;
                           sendAll(client, httpResponseText(503, "busy"));
                         })
                  .ok());
  EXPECT_FALSE(setup::appServerResponds());
  EXPECT_TRUE(setup::stopServer().ok());
  EXPECT_EQ(shutdowns, 0);
}

}  // namespace
}  // namespace torvanel::testing
