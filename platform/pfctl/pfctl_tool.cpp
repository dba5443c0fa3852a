/*
 * Runs one filter command at a time against nftables: it reads the present state from the kernel,
 * changes it in memory and writes it back as one script. Between commands the state is kept in the
 * kernel's table, partly as comments. A rule file is parsed and printed into plain lines before it
 * is kept, and those lines are parsed again whenever a script is built. Helpers give up by
 * throwing Refusal, which runPfctl turns into one error line and status 1. Apart from the -n
 * check, a command holds ToolLock from its first read to its last write.
 */
#include "platform/pfctl/pfctl_tool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/pfctl/nft_script.h"
#include "platform/pfctl/nftables.h"
#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/pf_printer.h"
#include "platform/pfctl/status_reader.h"

namespace vessora::pf {

namespace {

// The kernel keeps comments of at most 128 bytes with their terminator.
constexpr std::size_t kLongestRuleLine = 127 - 5;
// Ours are under two kilobytes; the file is read by root for any caller.
constexpr std::size_t kLargestRuleFile = 64 * 1024;

struct Refusal {
  std::string message;
};

std::string firstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Callers on several connections may change the filter at once; each
// command reads, changes and writes the state under this lock. It lies where
// only root creates files, so no user can take it first; and a holder that
// hangs makes the command fail after a while instead of waiting for ever.
// It shares the helpers' runtime folder, the one part of /run their service
// may write.
constexpr const char* kLockFolder = "/run/vessora";
constexpr const char* kLockFile = "/run/vessora/pfctl.lock";
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

class ToolLock {
 public:
  // A constructor that throws gets no destructor call, so each failure after the open closes the
  // descriptor itself.
  ToolLock() {
    if (::mkdir(kLockFolder, 0711) != 0 && errno != EEXIST) {
      throw Refusal{std::string("cannot make the lock's folder: ") + std::strerror(errno)};
    }
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    descriptor_ = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0) throw Refusal{std::string("cannot open the lock file: ") + std::strerror(errno)};
    struct stat info {};
    // The check is on the opened descriptor, not the path, so the file checked is the file locked.
    if (::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      ::close(descriptor_);
      throw Refusal{std::string("the lock file ") + kLockFile + " is not root's own"};
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    // Trying without blocking and sleeping 10 ms between tries is what makes the 10 s deadline
    // work; a blocking flock has no time limit.
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR && errno != EWOULDBLOCK) {
        ::close(descriptor_);
        throw Refusal{std::string("cannot lock: ") + std::strerror(errno)};
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        ::close(descriptor_);
        throw Refusal{"the filter stayed busy"};
      }
      std::this_thread::sleep_for(kLockPoll);
    }
  }
  // Closing the descriptor drops the lock, as does the end of the process. The file itself stays:
  // removing it could let two callers lock different files under the same name.
  ~ToolLock() { ::close(descriptor_); }
  ToolLock(const ToolLock&) = delete;
  ToolLock& operator=(const ToolLock&) = delete;

 private:
  int descriptor_ = -1;
};

// The whole state as a table written before it kept a status chain holds
// it, through the library's listing.
FilterState listedState() {
  Nftables nft;
  auto listing = nft.run("list table inet " + std::string(kTableName), false, true);
  if (!listing) throw Refusal{firstLine(listing.error().description())};
  auto state = stateFromListing(*listing);
  if (!state) throw Refusal{state.error().description()};
  return *state;
}

// The whole state, the enabled flag and the loaded rules, read from the
// kernel directly; the library is loaded only to change the filter.
FilterState readState() {
  auto reading = readStatusChain(true);
  if (!reading) throw Refusal{reading.error().description()};
  // No table is a normal answer, not a failure: it reads as disabled with no rules loaded.
  if (!reading->tableExists) return {};
  if (!reading->comment) return listedState();
  auto state = stateFromComments(*reading->comment, reading->ruleComments);
  if (!state) throw Refusal{state.error().description()};
  return *state;
}

// The status as the status query reports it.
FilterState readStatus() {
  auto reading = readStatusChain();
  if (!reading) throw Refusal{reading.error().description()};
  if (!reading->tableExists) return {};
  if (!reading->comment) return listedState();
  auto state = stateFromStatus(*reading->comment);
  if (!state) throw Refusal{"unreadable filter status \"" + *reading->comment + "\""};
  return *state;
}

RuleSet parsed(const std::vector<std::string>& lines, const std::string& source) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  auto rules = parseRules(text);
  if (!rules) throw Refusal{source + ":" + rules.error().description()};
  return *rules;
}

std::uint32_t freshMark() {
  std::random_device random;
  // The remainder is 0 to 65534, so the mark runs from 0x00010000 to 0xffff0000: never zero, and
  // with its low 16 bits clear.
  return ((random() % 0xffffu) + 1u) << 16;
}

std::string script(const FilterState& state) {
  const RuleSet rules = state.rules ? parsed(*state.rules, "loaded rules") : RuleSet{};
  // Only rules that filter name interfaces.
  return tableScript(state, rules, state.filtering() ? InterfaceFacts::read() : InterfaceFacts{}, freshMark());
}

void apply(const FilterState& state, bool dryRun = false) {
  const std::string commands = script(state);
  Nftables nft;
  auto done = nft.run(commands, dryRun);
  // Only the first line is passed on, because a refused command promises a single line of error.
  if (!done) throw Refusal{firstLine(done.error().description())};
}

std::string readBounded(const std::string& path) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here, before the check
  // below could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Refusal{"cannot open the file " + path + ": " + std::strerror(errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Refusal{"not a regular file: " + path};
  }
  std::string text;
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Reading stops just past the limit, so at most 64 KiB plus one 16 KiB buffer is held, however
    // large the file is.
    if (text.size() > kLargestRuleFile) break;
  }
  ::close(fd);
  if (text.size() > kLargestRuleFile) {
    throw Refusal{path + ": larger than " + std::to_string(kLargestRuleFile) + " bytes"};
  }
  return text;
}

std::vector<std::string> readRuleFile(const std::string& path) {
  auto rules = parseRules(readBounded(path));
  if (!rules) throw Refusal{path + ":" + rules.error().description()};
  // The printed form is what is kept, so one short input line with lists may become many. A
  // printed line of 122 characters passes; one of 123 refuses the whole file.
  std::vector<std::string> lines = printRules(*rules);
  for (const std::string& line : lines) {
    if (line.size() > kLongestRuleLine) throw Refusal{path + ": rule too long to keep: " + line};
  }
  return lines;
}

std::string uptime(std::int64_t since) {
  // A clock set back since enabling would give a negative time, hence the floor at 0. As an
  // example, 93784 seconds print as "1 days 02:03:04".
  const std::int64_t seconds = std::max<std::int64_t>(0, std::time(nullptr) - since);
  char text[64];
  std::snprintf(text, sizeof text, "%lld days %02lld:%02lld:%02lld", static_cast<long long>(seconds / 86400),
                static_cast<long long>(seconds / 3600 % 24), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  return text;
}

int perform(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& error) {
  using Arguments = std::vector<std::string>;
  // The check builds an enabled state of its own and ends in a dry run, so it needs neither the
  // lock nor the present state.
  if (arguments.size() == 3 && arguments[0] == "-n" && arguments[1] == "-f") {
    FilterState state;
    state.enabled = true;
    state.rules = readRuleFile(arguments[2]);
    apply(state, true);
    return 0;
  }
  ToolLock lock;
  if (arguments == Arguments{"-s", "info"}) {
    const FilterState state = readStatus();
    output << (state.enabled ? "Status: Enabled for " + uptime(state.enabledSince) : std::string("Status: Disabled"))
           << "\n";
    return 0;
  }
  FilterState state = readState();
  if (arguments == Arguments{"-e"} || arguments == Arguments{"-d"}) {
    const bool enable = arguments[0] == "-e";
    // Asking for what is already in force gives status 1 and skips apply, so the enabled time and
    // the connection mark stay as they were.
    if (state.enabled == enable) {
      error << "pfctl: pf already " << (enable ? "enabled" : "disabled") << "\n";
      return 1;
    }
    state.enabled = enable;
    state.enabledSince = enable ? std::time(nullptr) : 0;
    apply(state);
    error << "pf " << (enable ? "enabled" : "disabled") << "\n";
  } else if (arguments.size() == 2 && arguments[0] == "-f") {
    // A refused file throws here, before apply, so the rules loaded earlier stay in force.
    state.rules = readRuleFile(arguments[1]);
    apply(state);
  } else if (arguments == Arguments{"-F", "all"}) {
    state.rules.reset();
    apply(state);
    error << "rules cleared\n";
  } else if (arguments == Arguments{"-s", "rules"}) {
    for (const std::string& line : state.rules.value_or(std::vector<std::string>{})) output << line << "\n";
  } else {
    throw Refusal{"unsupported arguments"};
  }
  return 0;
}

}  // namespace

int runPfctl(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& error) {
  try {
    if (arguments.empty()) throw Refusal{"no command given"};
    return perform(arguments, output, error);
  } catch (const Refusal& refusal) {
    error << "pfctl: " << refusal.message << "\n";
    return 1;
  }
}

}  // namespace vessora::pf
