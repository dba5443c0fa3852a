#include "platform/pfctl/pfctl_tool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/pfctl/nft_script.h"
#include "platform/pfctl/nftables.h"
#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/pf_printer.h"

namespace vessora::pf {

namespace {

// The kernel keeps comments of at most 128 bytes with their terminator.
constexpr std::size_t kLongestRuleLine = 127 - 5;

struct Refusal {
  std::string message;
};

std::string firstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Callers on several connections may change the filter at once; each
// command reads, changes and writes the state under this lock.
class ToolLock {
 public:
  ToolLock() {
    descriptor_ = ::open("/run/lock/vessora-pfctl.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0) throw Refusal{std::string("cannot open the lock file: ") + std::strerror(errno)};
    while (::flock(descriptor_, LOCK_EX) != 0) {
      if (errno != EINTR) throw Refusal{std::string("cannot lock: ") + std::strerror(errno)};
    }
  }
  ~ToolLock() { ::close(descriptor_); }
  ToolLock(const ToolLock&) = delete;
  ToolLock& operator=(const ToolLock&) = delete;

 private:
  int descriptor_ = -1;
};

FilterState readState(Nftables& nft) {
  auto tables = nft.run("list tables inet", false, true);
  if (!tables) throw Refusal{firstLine(tables.error().description())};
  if (tables->find("\"name\": \"" + std::string(kTableName) + "\"") == std::string::npos) return {};
  auto listing = nft.run("list table inet " + std::string(kTableName), false, true);
  if (!listing) throw Refusal{firstLine(listing.error().description())};
  auto state = stateFromListing(*listing);
  if (!state) throw Refusal{state.error().description()};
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
  return ((random() % 0xffffu) + 1u) << 16;
}

std::string script(const FilterState& state) {
  const RuleSet rules = state.rules ? parsed(*state.rules, "loaded rules") : RuleSet{};
  return tableScript(state, rules, InterfaceFacts::read(), freshMark());
}

void apply(Nftables& nft, const FilterState& state, bool dryRun = false) {
  auto done = nft.run(script(state), dryRun);
  if (!done) throw Refusal{firstLine(done.error().description())};
}

std::vector<std::string> readRuleFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw Refusal{"cannot open the file " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  auto rules = parseRules(text.str());
  if (!rules) throw Refusal{path + ":" + rules.error().description()};
  std::vector<std::string> lines = printRules(*rules);
  for (const std::string& line : lines) {
    if (line.size() > kLongestRuleLine) throw Refusal{path + ": rule too long to keep: " + line};
  }
  return lines;
}

std::string uptime(std::int64_t since) {
  const std::int64_t seconds = std::max<std::int64_t>(0, std::time(nullptr) - since);
  char text[64];
  std::snprintf(text, sizeof text, "%lld days %02lld:%02lld:%02lld", static_cast<long long>(seconds / 86400),
                static_cast<long long>(seconds / 3600 % 24), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  return text;
}

int perform(const std::vector<std::string>& arguments, std::ostream& output, std::ostream& error) {
  using Arguments = std::vector<std::string>;
  if (arguments.size() == 3 && arguments[0] == "-n" && arguments[1] == "-f") {
    FilterState state;
    state.enabled = true;
    state.rules = readRuleFile(arguments[2]);
    Nftables nft;
    apply(nft, state, true);
    return 0;
  }
  ToolLock lock;
  Nftables nft;
  FilterState state = readState(nft);
  if (arguments == Arguments{"-e"} || arguments == Arguments{"-d"}) {
    const bool enable = arguments[0] == "-e";
    if (state.enabled == enable) {
      error << "pfctl: pf already " << (enable ? "enabled" : "disabled") << "\n";
      return 1;
    }
    state.enabled = enable;
    state.enabledSince = enable ? std::time(nullptr) : 0;
    apply(nft, state);
    error << "pf " << (enable ? "enabled" : "disabled") << "\n";
  } else if (arguments.size() == 2 && arguments[0] == "-f") {
    state.rules = readRuleFile(arguments[1]);
    apply(nft, state);
  } else if (arguments == Arguments{"-F", "all"}) {
    state.rules.reset();
    apply(nft, state);
    error << "rules cleared\n";
  } else if (arguments == Arguments{"-s", "info"}) {
    output << (state.enabled ? "Status: Enabled for " + uptime(state.enabledSince) : std::string("Status: Disabled"))
           << "\n";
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
