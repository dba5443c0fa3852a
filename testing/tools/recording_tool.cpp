// Stand-in for the system tools a helper runs (sudo, pfctl, networksetup,
// ...). It is installed under each tool's name in a test's tools folder and
//  - appends {"tool": name, "arguments": [...]} to calls.log in that folder,
//  - as "sudo", runs its first argument with the rest, as the real one does,
//  - otherwise answers from script.json in that folder: the first rule whose
//    "match" is a prefix of [name, arguments...] gives "stdout", "stderr",
//    "status" and, with "untilSignal", keeps running until SIGINT or SIGTERM
//    (logging {"tool": name, "signal": n}); "stopSignals" narrows which of
//    the two end it, the other is held pending; with "echoFile" n, it first
//    prints the first line of the file its n-th argument names on standard
//    error, as tools do when they quote a file they cannot parse.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

void append(const std::filesystem::path& log, const json& entry) {
  const std::string line = entry.dump() + "\n";
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line keeps lines whole when several tools log at once.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

json findRule(const std::filesystem::path& script, const std::vector<std::string>& call) {
  std::ifstream in(script);
  if (!in) return json::object();
  json rules = json::parse(in, nullptr, false);
  if (!rules.is_array()) return json::object();
  for (const json& rule : rules) {
    const json& match = rule["match"];
    if (!match.is_array() || match.size() > call.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < match.size() && matches; ++i) matches = match[i] == call[i];
    if (matches) return rule;
  }
  return json::object();
}

void print(FILE* stream, const json& rule, const char* key) {
  if (!rule.contains(key)) return;
  const std::string text = rule[key].get<std::string>();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self(argv[0]);
  const std::filesystem::path folder = self.parent_path();
  const std::string name = self.filename().string();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  append(folder / "calls.log", {{"tool", name}, {"arguments", arguments}, {"pid", ::getpid()}});

  if (name == "sudo") {
    if (argc < 2) return 1;
    ::execv(argv[1], argv + 1);
    std::perror("sudo");
    return 1;
  }

  std::vector<std::string> call{name};
  call.insert(call.end(), arguments.begin(), arguments.end());
  const json rule = findRule(folder / "script.json", call);

  sigset_t blocked, stop;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigemptyset(&stop);
  for (int s : rule.value("stopSignals", std::vector<int>{SIGINT, SIGTERM})) sigaddset(&stop, s);
  const bool untilSignal = rule.value("untilSignal", false);
  if (untilSignal) sigprocmask(SIG_BLOCK, &blocked, nullptr);

  const std::size_t echoFile = rule.value("echoFile", 0);
  if (echoFile > 0 && echoFile <= arguments.size()) {
    std::ifstream file(arguments[echoFile - 1]);
    std::string line;
    std::getline(file, line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
  print(stdout, rule, "stdout");
  print(stderr, rule, "stderr");
  if (untilSignal) {
    int received = 0;
    sigwait(&stop, &received);
    append(folder / "calls.log", {{"tool", name}, {"signal", received}});
  }
  return rule.value("status", 0);
}
