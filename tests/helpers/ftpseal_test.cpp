/*
 * Runs the ftpseal.exe helper as a separate process and checks its two verbs. protect turns
 * standard input into one line of Base64 text without a line end, and unprotect turns that text
 * back into the exact bytes. Most cases go through runProcess with a given input;
 * exitCodeWithInput starts the program itself for inputs that runProcess cannot supply. The exit
 * codes checked are 2 for a wrong verb list, 3 for unreadable input, 4 for bad Base64, 5 for empty
 * input and 6 for text that is not protected data.
 */
#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <chrono>

#include "common/core/base64.h"
#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "torvanel/test_config.h"

namespace torvanel::ftpseal {
namespace {

using testing::ProcessResult;
using testing::ProcessSpec;
using namespace std::chrono_literals;

const std::string kFtpseal = testing::kBinDir + "\\ftpseal.exe";

ProcessResult runFtpseal(const std::vector<std::string>& args, const std::string& input) {
  ProcessSpec spec;
  spec.program = kFtpseal;
  spec.args = args;
  spec.standardInput = input;
  return testing::runProcess(spec, 60s);
}

// Expects success with nothing on standard error, and returns standard output unchanged as the
// Base64 text.
std::string protect(const std::string& secret) {
  ProcessResult result = runFtpseal({"protect"}, secret);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardError, "");
  return result.standardOutput;
}

void expectRecovered(const std::string& text, const std::string& secret) {
  ProcessResult result = runFtpseal({"unprotect"}, text);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardOutput.size(), secret.size());
  // EXPECT_EQ would print both strings on failure; this form prints only the message.
  EXPECT_TRUE(result.standardOutput == secret) << "the recovered bytes differ";
  EXPECT_EQ(result.standardError, "");
}

// Starts ftpseal.exe with a standard input that runProcess cannot give: a handle that cannot
// be read, or a pipe that never ends. Returns the exit code, or nullopt when it did not end
// within `limit`.
std::optional<DWORD> exitCodeWithInput(const std::vector<std::string>& args, HANDLE input,
                                       std::chrono::milliseconds limit = 30s) {
  std::vector<std::string> all{kFtpseal};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring commandLine = toWide(buildCommandLine(all));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Only hStdInput is set, so the child's output and error handles are null; the TRUE passed to
  // CreateProcessW lets the child inherit the given handle, which must itself be inheritable.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line buffer, hence the non-const wstring.
  if (!::CreateProcessW(toWide(kFtpseal).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return std::nullopt;
  }
  win::UniqueHandle process(started.hProcess);
  ::CloseHandle(started.hThread);
  // On timeout the child is ended with code 1 and nullopt is returned, so a hang is told apart
  // from any real exit code.
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(FtpsealTest, RoundTripsBytesThatTextStreamsWouldChange) {
  // The explicit length 25 keeps the NUL and the bytes after it; the literal is split after \x1a
  // so the following letters are not read as more hex digits. CR LF and 0x1a are bytes that
  // text-mode streams translate or stop at.
  const std::string secret("pass\r\nwort\x1a" "danach\0null\xff\x80\n", 25);
  const std::string text = protect(secret);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(decodeBase64(text).has_value()) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "no line end";
  expectRecovered(text, secret);
}

TEST(FtpsealTest, UnprotectSkipsLineEnds) {
  const std::string secret = "geheim";
  const std::string text = protect(secret);
  // Over 76 characters, so that wrapping at 76 gives at least two lines.
  ASSERT_GT(text.size(), 76u);
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  expectRecovered(text + "\n", secret);
  expectRecovered(text + "\r\n", secret);
  expectRecovered(wrapped, secret);
}

TEST(FtpsealTest, FailsWithItsExitCodeAndWithoutOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    DWORD exitCode;
  };
  // "YWI" is not a whole four-character group, giving 4; "\r\n" gives 5 because line ends are
  // skipped and nothing remains.
  for (const Case& c : std::vector<Case>{
           {{}, "x", 2},
           {{"PROTECT"}, "x", 2},
           {{"protect", "unprotect"}, "x", 2},
           {{"unprotect"}, "YWJj@GVm", 4},
           {{"unprotect"}, "YWI", 4},
           {{"unprotect"}, "YWJj YWJj", 4},
           {{"protect"}, "", 5},
           {{"unprotect"}, "", 5},
           {{"unprotect"}, "\r\n", 5},
           {{"unprotect"}, "aGVsbG8gd29ybGQ=", 6},  // "hello world": no protected data
       }) {
    // Names verb and input in any failure, since all cases share one loop.
    SCOPED_TRACE((c.args.empty() ? std::string("(none)") : c.args.front()) + " on \"" + c.input + "\"");
    ProcessResult result = runFtpseal(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
  }
}

// The text of so much protected data is itself longer than the input limit, so it is
// recovered here directly rather than through "unprotect".
TEST(FtpsealTest, ProtectsOnlyTheFirst128KiB) {
  // 131073 is 128 KiB plus one byte, so exactly one byte lies past the limit.
  std::string secret(131073, '\0');
  // i*7 alone would repeat every 256 bytes; adding i/256 changes each block, so a shifted or
  // repeated block would not compare equal.
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<char>(i * 7 + i / 256);
  std::optional<std::string> blob = decodeBase64(protect(secret));
  ASSERT_TRUE(blob.has_value());
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN keeps the call from showing any prompt during the test.
  ASSERT_TRUE(::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // CryptUnprotectData allocates out.pbData itself; owner holds it for the rest of the test.
  const win::UniqueLocal owner(out.pbData);
  const std::string recovered(reinterpret_cast<const char*>(out.pbData), out.cbData);
  EXPECT_EQ(recovered.size(), 131072u);
  EXPECT_TRUE(recovered == secret.substr(0, 131072)) << "the protected bytes differ";
}

TEST(FtpsealTest, WrongVerbEndsBeforeReadingInput) {
  // Standard input that never ends: a program that read it would wait for ever.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  // The write end stays open here for the whole test, so the pipe never reaches end of file.
  ASSERT_TRUE(::CreatePipe(&read, &write, &inheritable, 0));
  win::UniqueHandle readEnd(read), writeEnd(write);
  ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  EXPECT_EQ(exitCodeWithInput({"Protect"}, read), 2u);
  EXPECT_EQ(exitCodeWithInput({}, read), 2u);
  // The same input does hold up a valid verb, so the cases above prove something.
  EXPECT_EQ(exitCodeWithInput({"protect"}, read, 3s), std::nullopt);
}

TEST(FtpsealTest, UnreadableInputGivesThree) {
  testing::TempDir dir("ftpseal-");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // A handle opened for GENERIC_WRITE only cannot be read, so the child's read of standard input
  // fails.
  win::UniqueFile writeOnly(::CreateFileW(toWide(dir / "input.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(writeOnly.valid());
  EXPECT_EQ(exitCodeWithInput({"protect"}, writeOnly.get()), 3u);
}

}  // namespace
}  // namespace torvanel::ftpseal
