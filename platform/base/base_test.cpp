/*
 * Checks the base library's errors and results, UUIDs, diagnostics and file reading through their
 * public calls. The diagnostics sink is shared by the whole process, so each test that sets one
 * clears it before the variables it captured go away. Some tests use the real system: a forked
 * child, a temporary file and /proc.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/base/diagnostics.h"
#include "platform/base/file_contents.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"

namespace vessora {
namespace {

enum class SampleError { first, second };
// Where an Error holding this enum gets its text: the call finds it by the argument's type, so it
// must stay in the enum's namespace.
std::string describe(SampleError e) { return e == SampleError::first ? "first" : "second"; }

// The other way to give an Error its text: a member description().
struct Described {
  int code;
  std::string description() const { return "code " + std::to_string(code); }
};

TEST(ErrorTest, CopiesShareTheObjectAndCompareByKind) {
  Error raised = SampleError::second;
  Error passedOn = raised;
  Error other = SampleError::second;

  EXPECT_TRUE(passedOn.isSameObject(raised));
  // Equal in value but raised separately: identity follows copies, while is() compares what is
  // held.
  EXPECT_FALSE(other.isSameObject(raised));
  EXPECT_TRUE(other.is(SampleError::second));
  EXPECT_FALSE(other.is(SampleError::first));
  EXPECT_FALSE(other.is<Described>());
  EXPECT_EQ(raised.description(), "second");
  EXPECT_EQ(Error(Described{7}).description(), "code 7");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> ok = 3;
  Result<int> failed = SampleError::first;
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_EQ(*ok, 3);
  ASSERT_TRUE(failed.isFailure());
  EXPECT_TRUE(failed.error().is(SampleError::first));
  // The way to look without checking first: a failure gives null.
  EXPECT_EQ(failed.valueIfPresent(), nullptr);
}

TEST(UUIDTest, TextRoundTripsInUpperCaseVersion4Form) {
  UUID id;
  std::string text = id.string();
  // 32 hex digits and 4 hyphens. Position 14 opens the third group and holds the version; position
  // 19 opens the fourth, where the variant bits 10 leave only 8, 9, A or B.
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
  for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'f') << text;
  EXPECT_EQ(UUID::parse(text), id);
  EXPECT_EQ(UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->string(),
            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(UUIDTest, RejectsMalformedText) {
  // In turn: empty, without hyphens, a G that is no hex digit, an underscore for the last hyphen,
  // and one character too many.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
    EXPECT_FALSE(UUID::parse(bad).has_value()) << bad;
  }
}

TEST(UUIDTest, FreshOnesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(UUID().string());
  EXPECT_EQ(seen.size(), 100u);
}

// The bytes a parent has drawn ahead must not reach a forked child too.
TEST(UUIDTest, AForkedChildDrawsOtherOnesThanItsParent) {
  // Drawn before the fork so that random bytes kept ahead exist by then and would be copied into
  // the child.
  const UUID drawnBefore;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const UUID inChild;
    // The child must leave by _exit: returning would run the rest of the tests a second time, and
    // exit would flush output buffers copied from the parent.
    const bool written = ::write(ends[1], inChild.bytes().data(), 16) == 16;
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  const UUID inParent;
  std::array<std::uint8_t, 16> bytes{};
  // With the parent's write end closed, a child that wrote nothing gives end of file here instead
  // of blocking forever.
  const ssize_t read = ::read(ends[0], bytes.data(), bytes.size());
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked only after the pipe is closed and the child reaped, so a failure leaves neither
  // behind.
  ASSERT_EQ(read, 16);
  EXPECT_NE(UUID(bytes), inParent);
  EXPECT_NE(UUID(bytes), drawnBefore);
}

TEST(DiagnosticsTest, SinkReceivesReportsUntilItIsRemoved) {
  std::vector<std::string> lines;
  diagnostics::setSink([&](diagnostics::Level level, std::string_view subsystem, std::string_view text) {
    lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(subsystem) + " " + std::string(text));
  });
  diagnostics::report(diagnostics::Level::error, "store", "cannot open");
  diagnostics::setSink({});
  diagnostics::report(diagnostics::Level::error, "store", "to standard error");
  // The 3 is the number of Level::error. The second report is absent because the sink was gone by
  // then.
  EXPECT_EQ(lines, std::vector<std::string>{"3 store cannot open"});
}

TEST(DiagnosticsTest, WithoutASinkOnlyLinesFromInfoUpReachStandardError) {
  diagnostics::setSink({});
  ::testing::internal::CaptureStderr();
  diagnostics::report(diagnostics::Level::debug, "push", "socket event: binary");
  diagnostics::report(diagnostics::Level::info, "push", "no reply in time");
  diagnostics::report(diagnostics::Level::error, "store", "cannot open");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "push: no reply in time\nstore: cannot open\n");
}

TEST(DiagnosticsTest, ALineTheSinkReportsWhileWritingDoesNotComeBackToIt) {
  std::vector<std::string> lines;
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) {
    lines.emplace_back(text);
    // Reports from inside the sink: if this line came back to it, the two would call each other
    // without end.
    diagnostics::report(diagnostics::Level::error, "store", "the log could not be saved");
  });
  diagnostics::report(diagnostics::Level::warning, "settings", "using defaults");
  diagnostics::setSink({});
  EXPECT_EQ(lines, std::vector<std::string>{"using defaults"});
}

TEST(FileContentsTest, ReadsEveryByteOfALargeBinaryFile) {
  const auto file = std::filesystem::temp_directory_path() / ("file-contents-" + UUID().string());
  std::string bytes;
  // 204,807 bytes, no multiple of a usual block size, so the last read is a short one. As 31 is
  // odd, every run of 256 bytes holds each byte value once, zeros and line ends included.
  for (std::size_t i = 0; i < 200 * 1024 + 7; ++i) bytes.push_back(static_cast<char>(i * 31 % 256));
  bytes[5] = '\0';
  // The temporary stream closes at the end of this statement, so all bytes are written before the
  // file is read.
  std::ofstream(file, std::ios::binary) << bytes;

  const auto read = fileContents(file);
  // Removed before the checks, so a failure leaves no file behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == bytes);  // not EXPECT_EQ: a failure would print 200 KiB
}

TEST(FileContentsTest, ReadsFilesThatReportNoSizeAndRefusesWhatCannotBeRead) {
  // The kernel reports a size of zero for /proc files.
  const auto cmdline = fileContents("/proc/self/cmdline");
  ASSERT_TRUE(cmdline.has_value());
  // A reader that took the reported size as the length would return nothing here.
  EXPECT_FALSE(cmdline->empty());

  EXPECT_FALSE(fileContents("/nonexistent/file-contents").has_value());
  // On Linux a directory can be opened for reading and only the read fails, so a successful open
  // is not enough.
  EXPECT_FALSE(fileContents(std::filesystem::temp_directory_path()).has_value());
}

}  // namespace
}  // namespace vessora
