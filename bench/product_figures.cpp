// The release figures of the whole product, taken on the provider rig with
// real OpenVPN servers, each beside a baseline of the same run:
//  - exec of the installed application to its main screen, signed in from
//    the keychain, beside an empty C++ program's exec to its main(), with
//    the steps of the start's route log and the tools the hive ran;
//  - its resident size idle after sign-in (with its keychain agent's, should
//    that still run), beside the empty program's;
//  - the connect (what a press of the connect button runs) to the connected
//    state, less OpenVPN's own time from the hive starting it to its
//    "Initialization Sequence Completed", which stands beside it;
//  - its processor time idle and connected, beside that OpenVPN's, and its
//    resident size each minute while connected;
//  - the same connect over IKEv2 (the protocol left automatic), less the IKE
//    daemon's negotiation as the hive times it and the set 0.1 s wait; the
//    daemon's own start, which the hive readies during that wait, stands
//    beside it, and the share the daemon's start would add where it is not
//    hidden by the wait.
// Every start but the first (which signs in and makes the settings record)
// is measured; the last stays connected for the minutes given. Needs root,
// and a world of its own:
//   testing/e2e/in-own-world build/release/bench/product_figures [starts] [minutes]
// (5 starts unless told: the start's table row wants at least 5).
// Minutes 0 takes the start and idle figures alone (no connects), with where
// the first measured start's idle resident size lies, mapping by mapping.
// With a window on a display of its own, as a person sees it:
//   testing/x11/with-xvfb testing/e2e/in-own-world build/release/bench/product_figures
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_table.h"
#include "platform/base/file_contents.h"
#include "testing/e2e/processes.h"
#include "testing/e2e/product_world.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vessora::testing::ProductWorld;

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The fields of /proc/PID/stat after the command's name (which may hold
// spaces): the first is the state, the twelfth and thirteenth the user and
// system time in clock ticks.
std::vector<std::string> statFields(int pid) {
  const std::string whole = vessora::fileContents("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const auto close = whole.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(whole.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

double cpuSeconds(int pid) {
  const auto fields = statFields(pid);
  if (fields.size() < 13) return -1;
  const auto ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processor time of the children the process has waited for, in
// seconds: for the hive, the tools it ran.
double childrenCPUSeconds(int pid) {
  const auto fields = statFields(pid);
  if (fields.size() < 15) return -1;
  const auto ticks = std::stoll(fields[13]) + std::stoll(fields[14]);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in kB (VmRSS, VmHWM).
long statusKB(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// The resident size of the process's children in kB: the keychain agent, if
// it still runs, holds what the application would otherwise hold itself.
long childrenRSSKB(int pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long sum = 0;
  for (int child = 0; children >> child;) sum += std::max(0L, statusKB(child, "VmRSS"));
  return sum;
}

// A line of /proc/PID/smaps_rollup in kB (Pss: the shared pages split among
// the processes that map them).
long rollupKB(int pid, const std::string& name) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// How many shared libraries the process has mapped: each one is opened,
// mapped and relocated at every start, and its touched pages stay resident.
long sharedLibraries(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos) libraries.insert(line.substr(path));
  }
  return static_cast<long>(libraries.size());
}

// Where a process's resident size lies: the mappings of /proc/PID/smaps
// summed by what they map, the largest first. A file's line gives how much
// of what is mapped of it is resident (with fault-around, a library whose
// code is used here and there is nearly all resident) and how much of that
// the process wrote (relocated data, its own copy). Anonymous memory is
// told apart by its shape: a thread's stack sits above its guard page, a
// malloc arena beyond the main heap starts on a 64 MB boundary with the
// rest of its 64 MB reserved behind it; what is neither is other anonymous
// memory (large blocks malloc maps on their own: pictures, caches).
void printResidentBreakdown(int pid) {
  struct Mapping {
    unsigned long start = 0, end = 0;
    std::string perms, name;
    long rss = 0, anonymous = 0;
  };
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') < line.find(':')) {
      // "start-end perms offset dev inode [name]"
      Mapping m;
      std::istringstream fields(line);
      std::string range, skip;
      fields >> range >> m.perms;
      for (int field = 0; field < 3; ++field) fields >> skip;
      std::getline(fields >> std::ws, m.name);
      m.start = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
      m.end = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
      mappings.push_back(m);
    } else if (!mappings.empty() && line.rfind("Rss:", 0) == 0) {
      mappings.back().rss = std::stol(line.substr(4));
    } else if (!mappings.empty() && line.rfind("Anonymous:", 0) == 0) {
      mappings.back().anonymous = std::stol(line.substr(10));
    }
  }
  struct Sum {
    long rss = 0, anonymous = 0, mapped = 0;
    int mappings = 0;
  };
  std::map<std::string, Sum> byName;
  constexpr unsigned long kArenaAlignment = 64ul << 20;
  for (std::size_t at = 0; at < mappings.size(); ++at) {
    const Mapping& m = mappings[at];
    std::string name = m.name;
    if (name.empty() && m.perms.starts_with("rw")) {
      const bool guarded = at > 0 && mappings[at - 1].end == m.start && mappings[at - 1].perms.starts_with("---") &&
                           mappings[at - 1].name.empty();
      const bool reserved = at + 1 < mappings.size() && mappings[at + 1].start == m.end &&
                            mappings[at + 1].perms.starts_with("---") && mappings[at + 1].name.empty();
      if (m.start % kArenaAlignment == 0 && reserved) {
        name = "[malloc arenas]";
      } else if (guarded) {
        name = "[thread stacks]";
      } else {
        name = "[other anonymous]";
      }
    } else if (name.empty()) {
      continue;  // a guard page or an arena's reserve: never resident
    }
    Sum& sum = byName[name];
    sum.rss += m.rss;
    sum.anonymous += m.anonymous;
    sum.mapped += static_cast<long>((m.end - m.start) / 1024);
    sum.mappings++;
  }
  std::vector<std::pair<long, std::string>> sizes;
  for (const auto& [what, sum] : byName) sizes.emplace_back(sum.rss, what);
  std::sort(sizes.rbegin(), sizes.rend());
  std::printf("  idle resident size by mapping (kB resident, of it written; kB mapped, mappings):\n");
  long rest = 0;
  for (std::size_t at = 0; at < sizes.size(); ++at) {
    const Sum& sum = byName[sizes[at].second];
    if (at < 40) {
      std::printf("  %8ld %6ld  %8ld %3d  %s\n", sum.rss, sum.anonymous, sum.mapped, sum.mappings,
                  sizes[at].second.c_str());
    } else {
      rest += sum.rss;
    }
  }
  std::printf("  %8ld                     the other %zu\n", rest, sizes.size() > 40 ? sizes.size() - 40 : 0);
}

// The application this program started: in this world's network namespace,
// a child of this process (the world's helpers have other parents).
std::optional<int> applicationProcess() {
  for (const auto& process : vessora::testing::processesHere("VessoraVPN")) {
    if (process.parent == ::getpid()) return process.pid;
  }
  return std::nullopt;
}

// The world's hive (its short name is the uninstaller's too).
std::optional<int> hiveProcess() {
  for (const auto& process : vessora::testing::processesHere("io.vessora.main")) {
    std::error_code error;
    const auto program = fs::read_symlink("/proc/" + std::to_string(process.pid) + "/exe", error);
    if (!error && program.filename() == "io.vessora.main.hive") return process.pid;
  }
  return std::nullopt;
}

// The time stamp of the first event after `mark` from `from` on whose label
// and payload start with `prefix`, waited for up to `limit`.
std::optional<double> awaitEvent(const ProductWorld& world, long mark, const std::string& prefix,
                                 std::chrono::seconds limit, double from = 0) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& [at, line] : world.eventsAfter(mark)) {
      if (at >= from && line.starts_with(prefix)) return at;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Lines of OpenVPN's output as --machine-readable-output has them: the Unix
// time with microseconds first.
std::optional<double> stampOf(const std::string& line) {
  char* end = nullptr;
  const double at = std::strtod(line.c_str(), &end);
  return end != line.c_str() && at > 1e9 ? std::optional(at) : std::nullopt;
}

struct OpenVPNTimes {
  double spawned = 0;    // the hive ran its sudo
  double firstLine = 0;  // OpenVPN's first line
  double ready = 0;      // "Initialization Sequence Completed"
};

std::optional<OpenVPNTimes> openVPNTimes(const fs::path& spawns, const fs::path& log) {
  OpenVPNTimes times;
  std::ifstream spawnLines(spawns);
  for (std::string line; std::getline(spawnLines, line);) times.spawned = std::atof(line.c_str());
  std::ifstream logLines(log);
  for (std::string line; std::getline(logLines, line);) {
    const auto at = stampOf(line);
    if (!at) continue;
    if (times.firstLine == 0) times.firstLine = *at;
    if (line.find("Initialization Sequence Completed") != std::string::npos) times.ready = *at;
  }
  if (times.spawned == 0 || times.firstLine == 0 || times.ready == 0) return std::nullopt;
  return times;
}

// The empty program's exec to its main(), in seconds, and its resident size.
std::optional<std::pair<double, long>> emptyProgram() {
  const double before = nowSeconds();
  vessora::testing::SpawnedProgram program(VESSORA_EXEC_STAMP, {});
  const auto line = program.awaitLine(" ", 10s);
  if (!line) return std::nullopt;
  long long reached = 0;
  long rss = 0;
  std::istringstream(*line) >> reached >> rss;
  return std::pair{static_cast<double>(reached) / 1e9 - before, rss};
}

// The stand-in sudo's shell, exec to its first line, in seconds.
std::optional<double> shellStart() {
  const double before = nowSeconds();
  vessora::testing::SpawnedProgram shell("/bin/bash", {"-c", "echo \"$EPOCHREALTIME\""});
  const auto line = shell.awaitLine(".", 10s);
  if (!line) return std::nullopt;
  return std::atof(line->c_str()) - before;
}

// Running a command through sudo, as the hive runs its tools, in seconds.
std::optional<double> sudoRun() {
  const double before = nowSeconds();
  vessora::testing::SpawnedProgram sudo("/usr/bin/sudo", {"/bin/true"});
  if (sudo.awaitEnd(10s) != 0) return std::nullopt;
  return nowSeconds() - before;
}

struct Series {
  std::string name;
  std::string unit;
  std::string goal;
  std::vector<double> values;
};

void printSeries(const Series& series) {
  if (series.values.empty()) {
    std::printf("%-52s   (none)\n", series.name.c_str());
    return;
  }
  auto sorted = series.values;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%-52s %9.2f %-3s [%.2f .. %.2f] n=%zu %s\n", series.name.c_str(), sorted[sorted.size() / 2],
              series.unit.c_str(), sorted.front(), sorted.back(), sorted.size(), series.goal.c_str());
}

double median(const Series& series) {
  auto sorted = series.values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

// Exec to the main screen less the set wait, beside what starting a program
// costs at the least here: a tool run through sudo, and an empty program.
// The goal is the start's own time, looser where the window is drawn too.
void printStartRow(const Series& lessWait, const Series& sudoTrue, const Series& emptyExec) {
  const bool window = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  const std::string measure = std::string("exec -> main screen less the 2.0 s wait, ") + (window ? "window" : "headless");
  const double goal = window ? 250 : 150;
  const std::string goalText = "< " + std::to_string(static_cast<int>(goal)) + " ms";
  if (lessWait.values.size() < 5 || sudoTrue.values.empty() || emptyExec.values.empty()) {
    vessora::bench::printTableRow(measure, "-", "-", 0, goalText, vessora::bench::Verdict::invalid);
    return;
  }
  char ours[32], peer[96];
  std::snprintf(ours, sizeof ours, "%.1f ms", median(lessWait));
  std::snprintf(peer, sizeof peer, "sudo /bin/true %.1f ms, empty program %.1f ms", median(sudoTrue),
                median(emptyExec));
  vessora::bench::printTableRow(measure, ours, peer, median(lessWait) / median(sudoTrue), goalText,
                                median(lessWait) < goal ? vessora::bench::Verdict::met
                                                        : vessora::bench::Verdict::missed);
}

// Quits the running application: from the signal to its end, in seconds.
// With `timeline`, prints the events and the hive's tool runs in between.
std::optional<double> timedQuit(ProductWorld& world, const fs::path& tools, bool timeline) {
  const long mark = world.lastEventMark();
  const double quitAt = nowSeconds();
  if (world.quit(30s) != 0) return std::nullopt;
  const double endedAt = nowSeconds();
  if (timeline) {
    auto lines = world.eventsAfter(mark);
    std::ifstream toolRuns(tools);
    for (std::string line; std::getline(toolRuns, line);) {
      if (const auto at = stampOf(line); at && *at >= quitAt) lines.emplace_back(*at, "(tool) " + line.substr(line.find(' ') + 1));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, line] : lines) std::printf("  quit + %7.1f ms  %s\n", (at - quitAt) * 1e3, line.substr(0, 100).c_str());
    std::printf("  quit + %7.1f ms  (the process ended)\n", (endedAt - quitAt) * 1e3);
  }
  return endedAt - quitAt;
}

// Whether a window of the application shows on the display the run was
// given (no other program draws there), or nothing when there is none.
std::optional<std::string> windowOnDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return std::string("out of reach: no connection to ") + display + " from this world";
  }
  bool shown = false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  if (auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
      if (auto* a = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, children[i]), nullptr)) {
        shown = a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(a);
      }
    }
    std::free(tree);
  }
  xcb_disconnect(conn);
  return shown ? "shown" : "NOT shown";
}

int fail(const std::string& why) {
  std::cerr << "product_figures: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool idleOnly = argc > 2 && std::atoi(argv[2]) == 0;
  const int minutes = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;

  // The hive's sudo, standing in: it notes when each tool was run (a shell
  // builtin, first thing); for OpenVPN it has it stamp its lines, a copy of
  // which it keeps. Its own start counts as ours below; the same
  // shell's start is timed apart to show how much of it is the stand-in's.
  vessora::testing::TempFolder notes;
  const auto spawns = notes / "openvpn-spawns";
  const auto log = notes / "openvpn-output";
  const auto sudo = notes / "noting-sudo";
  const auto tools = notes / "tool-runs";
  std::ofstream(sudo) << "#!/bin/bash\n"
                         "echo \"$EPOCHREALTIME ${1##*/} $2\" >> " << tools.string() << "\n"
                         "case \"$1\" in */openvpn)\n"
                         "  echo \"$EPOCHREALTIME\" >> " << spawns.string() << "\n"
                         "  exec > >(exec tee -a " << log.string() << ")\n"
                         "  exec /usr/bin/sudo \"$@\" --machine-readable-output;;\n"
                         "esac\n"
                         "exec /usr/bin/sudo \"$@\"\n";
  ::chmod(sudo.c_str(), 0700);

  ProductWorld::Options options;
  options.openVPN = true;
  options.hiveSudo = sudo.string();
  ProductWorld world(options);
  if (!world.unavailable().empty()) return fail("cannot run here: " + world.unavailable());
  if (!world.failure().empty()) return fail(world.failure());

  // The first start signs in from the keychain and makes the settings record.
  if (!world.storeCredentials()) return fail("the keychain refused the credentials");
  world.start();
  if (!world.awaitEvent("navigate Route = main", 90s)) return fail("the first start never reached the main screen");
  if (world.quit(30s) != 0) return fail("the first start did not quit cleanly");

  Series toMain{"exec -> main screen (signed in)", "ms", ""};
  Series toFirstEvent{"  of which exec -> the first route, hive(check)", "ms", ""};
  Series setWait{"  of which the helper check's set wait (2.0 s)", "ms", ""};
  Series helperCheck{"  of which the helper check", "ms", ""};
  Series killSwitchPrepare{"  of which killSwitch(prepare), the hive's tools", "ms", ""};
  Series toolsCPU{"    the processor time of the hive's tools up to it", "ms", ""};
  Series signIn{"  of which login(authorize) -> main, the sign-in", "ms", ""};
  Series keychainRestore{"    of which login(authorize) -> keychain restored", "ms", ""};
  Series lessWait{"exec -> main screen, less the set wait", "ms", "(goal < 150)"};
  Series startCPU{"  the application's processor time up to it", "ms", ""};
  Series sudoTrue{"  baseline: sudo /bin/true (each tool the hive runs)", "ms", ""};
  Series emptyExec{"  baseline: empty C++ program, exec -> main()", "ms", ""};
  Series idleRSS{"RSS idle after sign-in (10 s after the last route)", "MB", "(goal < 30)"};
  Series idleChildren{"  of which its children's (the keychain agent's, running)", "MB", ""};
  Series idleCPU{"CPU over those 10 s idle, signed in, disconnected", "%", ""};
  Series idlePss{"  its proportional share (PSS)", "MB", ""};
  Series idleAnon{"  of which anonymous (heap, stacks)", "MB", ""};
  Series idleFile{"  of which file pages (program, libraries, fonts)", "MB", ""};
  Series emptyRSS{"  baseline: empty C++ program's RSS", "MB", ""};
  Series idleLibraries{"  shared libraries mapped", "", ""};
  Series ours{"connect -> connected, less OpenVPN's start -> ready", "ms", "(goal < 20)"};
  Series whole{"  connect -> connected", "ms", ""};
  Series toSpawn{"  of which connect -> the hive runs OpenVPN", "ms", ""};
  Series standIn{"  of which the stand-in sudo's own start (timed apart)", "ms", ""};
  Series afterReady{"  of which ready line -> connected", "ms", ""};
  Series openVPNOwn{"  baseline: OpenVPN, the hive's start -> ready", "ms", ""};
  Series openVPNFirstLine{"  baseline: OpenVPN, its first line -> ready", "ms", ""};
  Series idleQuit{"quit, idle with the kill switch on", "ms", "(goal < 2000)"};
  Series connectedQuit{"quit, connected with the kill switch on", "ms", "(goal < 2000)"};

  for (int start = 0; start < starts; ++start) {
    // Signed in and idle: no automatic connection.
    if (!world.storeConnectionSettings({.preferredServer = 0, .killSwitch = true})) {
      return fail("cannot store the settings");
    }
    if (const auto sudoTime = sudoRun()) sudoTrue.values.push_back(*sudoTime * 1e3);
    if (const auto empty = emptyProgram()) {
      emptyExec.values.push_back(empty->first * 1e3);
      emptyRSS.values.push_back(static_cast<double>(empty->second) / 1024);
    }
    long mark = world.lastEventMark();
    const auto hive = hiveProcess();
    const double toolsBefore = hive ? childrenCPUSeconds(*hive) : -1;
    const double execAt = nowSeconds();
    auto& started = world.start();
    const auto mainAt = awaitEvent(world, mark, "navigate Route = main", 60s);
    const auto firstAt = awaitEvent(world, mark, "", 1s);
    if (!mainAt || !firstAt) return fail("no main screen");
    if (hive && toolsBefore >= 0) toolsCPU.values.push_back((childrenCPUSeconds(*hive) - toolsBefore) * 1e3);
    // What the start cost in processor time, which a loaded machine does
    // not stretch the way it stretches the wall-clock figure.
    if (const auto started = applicationProcess()) startCPU.values.push_back(cpuSeconds(*started) * 1e3);
    toMain.values.push_back((*mainAt - execAt) * 1e3);
    toFirstEvent.values.push_back((*firstAt - execAt) * 1e3);
    // The route log's steps, by its own time stamps.
    const auto checkAt = awaitEvent(world, mark, "Helper link state = initializing", 1s);
    const auto prepareAt = awaitEvent(world, mark, "navigate Route = killSwitch(prepare)", 1s);
    const auto authorizeAt = awaitEvent(world, mark, "navigate Route = login(authorize)", 1s);
    if (!checkAt || !prepareAt || !authorizeAt) return fail("the start's route log is not the usual chain");
    setWait.values.push_back((*checkAt - *firstAt) * 1e3);
    helperCheck.values.push_back((*prepareAt - *checkAt) * 1e3);
    killSwitchPrepare.values.push_back((*authorizeAt - *prepareAt) * 1e3);
    signIn.values.push_back((*mainAt - *authorizeAt) * 1e3);
    if (const auto restoredAt = awaitEvent(world, mark, "source Keychain = Restore", 1s)) {
      keychainRestore.values.push_back((*restoredAt - *authorizeAt) * 1e3);
    }
    lessWait.values.push_back(toMain.values.back() - setWait.values.back());
    // Where the time goes: the first measured start's events up to the
    // main screen, with the runs of the hive's tools among them.
    if (start == 0) {
      auto timeline = world.eventsAfter(mark);
      std::ifstream toolRuns(tools);
      for (std::string line; std::getline(toolRuns, line);) {
        if (const auto at = stampOf(line); at && *at >= execAt) {
          timeline.emplace_back(*at, "(tool) " + line.substr(line.find(' ') + 1));
        }
      }
      std::stable_sort(timeline.begin(), timeline.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [at, line] : timeline) {
        if (at > *mainAt) break;
        std::printf("  %8.1f ms  %s\n", (at - execAt) * 1e3, line.substr(0, 100).c_str());
      }
    }
    if (!awaitEvent(world, mark, "navigate Route = killSwitch(refresh)", 30s)) return fail("no kill switch refresh");
    const auto application = applicationProcess();
    if (!application) return fail("the application is not running");
    const double idleFrom = cpuSeconds(*application);
    std::this_thread::sleep_for(10s);
    idleCPU.values.push_back(100 * (cpuSeconds(*application) - idleFrom) / 10);
    const long childrenKB = childrenRSSKB(*application);
    idleRSS.values.push_back(static_cast<double>(statusKB(*application, "VmRSS") + childrenKB) / 1024);
    idleChildren.values.push_back(static_cast<double>(childrenKB) / 1024);
    idlePss.values.push_back(static_cast<double>(rollupKB(*application, "Pss")) / 1024);
    idleAnon.values.push_back(static_cast<double>(statusKB(*application, "RssAnon")) / 1024);
    idleFile.values.push_back(static_cast<double>(statusKB(*application, "RssFile")) / 1024);
    idleLibraries.values.push_back(static_cast<double>(sharedLibraries(*application)));
    // A start on a display that put up no window says what its desktop
    // side reported.
    if (const auto shown = windowOnDisplay()) {
      std::printf("start %d: window %s\n", start + 1, shown->c_str());
      if (*shown != "shown") {
        for (const auto& line : started.errorLines()) {
          if (line.starts_with("desktop:") || line.starts_with("tray:")) std::printf("  %s\n", line.c_str());
        }
      }
    }
    if (idleOnly) {
      if (start == 0) printResidentBreakdown(*application);
      std::printf("start %d: idle RSS %.1f MB (anonymous %.1f MB, file %.1f MB)\n", start + 1, idleRSS.values.back(),
                  idleAnon.values.back(), idleFile.values.back());
      std::fflush(stdout);
    }
    const auto idleQuitTime = timedQuit(world, tools, start == 0);
    if (!idleQuitTime) return fail("an idle start did not quit cleanly");
    idleQuit.values.push_back(*idleQuitTime * 1e3);
    if (idleOnly) continue;

    // Connecting by itself, as automatic connection does it: the same
    // connect a press runs.
    if (!world.storeConnectionSettings({.preferredServer = 1, .killSwitch = true})) {
      return fail("cannot store the settings");
    }
    std::ofstream(spawns, std::ios::trunc).close();
    std::ofstream(log, std::ios::trunc).close();
    mark = world.lastEventMark();
    world.start();
    const auto connectAt = awaitEvent(world, mark, "Config ", 90s);
    if (!connectAt) return fail("no connect");
    const auto connectedAt = awaitEvent(world, mark, "statistic.vpnConnect", 60s, *connectAt);
    if (!connectedAt) return fail("not connected");
    std::this_thread::sleep_for(500ms);  // the copy of OpenVPN's output
    const auto openVPN = openVPNTimes(spawns, log);
    if (!openVPN) return fail("no time stamps from OpenVPN");
    whole.values.push_back((*connectedAt - *connectAt) * 1e3);
    openVPNOwn.values.push_back((openVPN->ready - openVPN->spawned) * 1e3);
    openVPNFirstLine.values.push_back((openVPN->ready - openVPN->firstLine) * 1e3);
    ours.values.push_back(whole.values.back() - openVPNOwn.values.back());
    toSpawn.values.push_back((openVPN->spawned - *connectAt) * 1e3);
    // What the first connect ran through the hive on its way.
    if (start == 0) {
      std::ifstream toolRuns(tools);
      for (std::string line; std::getline(toolRuns, line);) {
        if (const auto at = stampOf(line); at && *at >= *connectAt && *at <= *connectedAt) {
          std::printf("  connect + %7.1f ms  (tool) %s\n", (*at - *connectAt) * 1e3,
                      line.substr(line.find(' ') + 1).c_str());
        }
      }
    }
    if (const auto shell = shellStart()) standIn.values.push_back(*shell * 1e3);
    afterReady.values.push_back((*connectedAt - openVPN->ready) * 1e3);
    std::printf("start %d: exec -> main %.1f ms, idle RSS %.1f MB, connect -> connected %.1f ms (OpenVPN %.1f ms)\n",
                start + 1, toMain.values.back(), idleRSS.values.back(), whole.values.back(),
                openVPNOwn.values.back());
    std::fflush(stdout);
    if (start + 1 < starts) {
      const auto quitTime = timedQuit(world, tools, start == 0);
      if (!quitTime) return fail("a connected start did not quit cleanly");
      connectedQuit.values.push_back(*quitTime * 1e3);
      continue;
    }

    // The last start stays connected and idle.
    const auto openVPNs = world.openVPNProcesses();
    const auto app = applicationProcess();
    if (openVPNs.size() != 1 || !app) return fail("not one OpenVPN and the application");
    const auto connectedSteady = std::chrono::steady_clock::now();
    std::vector<long> rss;
    std::vector<double> appCPU, openVPNCPU;
    for (int minute = 0; minute <= minutes; ++minute) {
      std::this_thread::sleep_until(connectedSteady + std::chrono::minutes(minute));
      rss.push_back(statusKB(*app, "VmRSS") + childrenRSSKB(*app));
      appCPU.push_back(cpuSeconds(*app));
      openVPNCPU.push_back(cpuSeconds(openVPNs.front()));
    }
    const bool stillUp = world.openVPNProcesses() == openVPNs && world.answersPing("10.8.77.1");
    std::printf("connected %d minutes, the tunnel %s; RSS each minute (MB):", minutes, stillUp ? "up" : "DOWN");
    for (const long kB : rss) std::printf(" %.1f", static_cast<double>(kB) / 1024);
    std::printf("\n");
    // The first minute holds the connection's own start (the location
    // request); the second is idle.
    const auto percent = [](const std::vector<double>& cpu, int from, int to) {
      return 100 * (cpu[static_cast<std::size_t>(to)] - cpu[static_cast<std::size_t>(from)]) / (60.0 * (to - from));
    };
    std::printf("%-52s %9.2f %%   (goal < 1)\n", "CPU over 60 s idle connected (minute 2)", percent(appCPU, 1, 2));
    std::printf("%-52s %9.2f %%\n", "  over minutes 2..end", percent(appCPU, 1, minutes));
    std::printf("%-52s %9.2f %%\n", "  baseline: OpenVPN's own, minute 2", percent(openVPNCPU, 1, 2));
    std::printf("%-52s %9.1f MB  (goal < 40, flat)\n", "RSS after the minutes connected",
                static_cast<double>(rss.back()) / 1024);
    std::printf("%-52s %+9.2f MB\n", "  growth from minute 1 to the end",
                static_cast<double>(rss.back() - rss[1]) / 1024);
    std::printf("%-52s %9.1f MB  anonymous %.1f MB\n", "  its proportional share (PSS) at the end",
                static_cast<double>(rollupKB(*app, "Pss")) / 1024,
                static_cast<double>(statusKB(*app, "RssAnon")) / 1024);
    if (world.quit(30s) != 0) return fail("the connected start did not quit cleanly");
  }

  // The same connect over IKEv2, the protocol left automatic: the hive logs
  // how long its IKE daemon took to answer and to negotiate.
  Series ikeOurs{"IKEv2: connect -> connected, less negotiation, set 0.1 s", "ms", "(goal < 20)"};
  Series ikeLessDaemon{"  less the daemon's start as well", "ms", ""};
  Series ikeWhole{"  IKEv2: connect -> connected", "ms", ""};
  Series ikeDaemon{"  baseline: the IKE daemon's start -> its socket answers", "ms", ""};
  Series ikeNegotiation{"  baseline: the IKE daemon's negotiation", "ms", ""};
  const auto lastMilliseconds = [](const std::string& log, const std::string& before) -> std::optional<double> {
    const auto at = log.rfind(before);
    if (at == std::string::npos) return std::nullopt;
    return std::atof(log.c_str() + at + before.size());
  };
  for (int start = 0; start < (idleOnly ? 0 : starts); ++start) {
    if (!world.storeConnectionSettings({.preferredServer = 1, .vpnType = std::nullopt})) {
      return fail("cannot store the settings");
    }
    const long ikeMark = world.lastEventMark();
    world.start();
    const auto connectAt = awaitEvent(world, ikeMark, "Config ", 90s);
    if (!connectAt) return fail("no IKEv2 connect");
    const auto connectedAt = awaitEvent(world, ikeMark, "statistic.vpnConnect", 60s, *connectAt);
    if (!connectedAt) return fail("not connected over IKEv2");
    std::this_thread::sleep_for(500ms);  // the hive's log reaches its file
    const auto hiveLog = world.hiveLog();
    const auto daemon = lastMilliseconds(hiveLog, "the IKE daemon answers ");
    const auto negotiation = lastMilliseconds(hiveLog, "the IKEv2 tunnel came up after ");
    if (!daemon || !negotiation) return fail("no times from the hive's IKE daemon");
    ikeWhole.values.push_back((*connectedAt - *connectAt) * 1e3);
    ikeDaemon.values.push_back(*daemon);
    ikeNegotiation.values.push_back(*negotiation);
    ikeOurs.values.push_back(ikeWhole.values.back() - *negotiation - 100);
    ikeLessDaemon.values.push_back(ikeOurs.values.back() - *daemon);
    std::printf("IKEv2 start %d: connect -> connected %.1f ms (daemon %.0f ms, negotiation %.0f ms)\n", start + 1,
                ikeWhole.values.back(), *daemon, *negotiation);
    std::fflush(stdout);
    if (world.quit(30s) != 0) return fail("an IKEv2 start did not quit cleanly");
  }
  // The IKEv2 rows of the table: our share, and the daemon's own start, each
  // beside the daemon's negotiation of the same starts and held to its goal
  // in milliseconds.
  if (!ikeOurs.values.empty()) {
    const auto median = [](std::vector<double> values) {
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    const auto milliseconds = [](double value) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f ms", value);
      return std::string(text);
    };
    const double negotiation = median(ikeNegotiation.values);
    for (const auto& [measure, series, goal] :
         {std::tuple{"IKEv2 connect, our share", &ikeOurs, 20.0}, std::tuple{"IKEv2 daemon's start", &ikeDaemon, 40.0}}) {
      const double ours = median(series->values);
      vessora::bench::printTableRow(measure, milliseconds(ours), milliseconds(negotiation), ours / negotiation,
                                    "< " + milliseconds(goal), ours < goal ? vessora::bench::Verdict::met
                                                                          : vessora::bench::Verdict::missed);
    }
  }

  std::printf("\n%d measured starts (median [min .. max]):\n", starts);
  for (const auto* series :
       {&toMain, &toFirstEvent, &setWait, &helperCheck, &killSwitchPrepare, &toolsCPU, &signIn, &keychainRestore, &lessWait,
        &startCPU, &sudoTrue, &emptyExec, &idleRSS, &idleChildren, &idlePss, &idleAnon, &idleFile, &idleLibraries,
        &emptyRSS, &idleCPU, &ours, &whole, &toSpawn, &standIn, &afterReady, &openVPNOwn, &openVPNFirstLine, &idleQuit,
        &connectedQuit, &ikeOurs, &ikeLessDaemon, &ikeWhole, &ikeDaemon, &ikeNegotiation}) {
    printSeries(*series);
  }
  printStartRow(lessWait, sudoTrue, emptyExec);
  return 0;
}
