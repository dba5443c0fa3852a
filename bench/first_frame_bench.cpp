// From exec to the first frame on the X server: the application's first
// window, and beside it a bare window of the same size (xcb only) that a
// program maps and fills as soon as it runs. A watcher on the root window
// sees each window mapped and reads it back until something other than the
// backdrop shows. The application's first window shows as it finishes
// launching, before its 1.0 s show delay has run out, so nothing is taken
// off its figure.
// Needs a display of its own and the built bundle:
//   testing/x11/with-xvfb build/release/bench/first_frame_bench [RUNS [OTHER]]
// OTHER, another build's program (an older one kept aside), is started in
// turn with this build's, so both meet the same load.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_table.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t kBackdrop = 0x00ececec;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The bare window: mapped and filled at once, one picture put.
int bareWindow() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t id = xcb_generate_id(conn);
  const std::uint32_t values[] = {kBackdrop, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 100, 100, 300, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn, id);
  const xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_gc(conn, gc, id, 0, nullptr);
  std::vector<std::uint32_t> pixels(300 * 100, 0x00151935);
  for (int band = 0; band < 4; ++band) {
    xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, 300, 100, 0, static_cast<std::int16_t>(100 * band), 0,
                  screen->root_depth, static_cast<std::uint32_t>(pixels.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
  }
  xcb_flush(conn);
  pause();
  return 0;
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Whether any pixel of the window is other than the backdrop it starts as.
// Only its part on the screen is read: the server refuses to read a window
// any of whose rectangle lies off the screen (a window taller than a screen
// of twice the pixels per point, with Xft.dpi at 192, has its foot below).
bool drawn(xcb_connection_t* conn, const xcb_screen_t& screen, xcb_window_t id) {
  auto geometry = ReplyPtr<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, id), nullptr),
                                                     &std::free);
  if (!geometry) return false;
  const int left = std::max(0, -geometry->x), top = std::max(0, -geometry->y);
  const int right = std::min<int>(geometry->width, screen.width_in_pixels - geometry->x);
  const int bottom = std::min<int>(geometry->height, screen.height_in_pixels - geometry->y);
  if (right <= left || bottom <= top) return false;
  auto image = ReplyPtr<xcb_get_image_reply_t>(
      xcb_get_image_reply(conn,
                          xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<std::int16_t>(left),
                                        static_cast<std::int16_t>(top), static_cast<std::uint16_t>(right - left),
                                        static_cast<std::uint16_t>(bottom - top), ~0u),
                          nullptr),
      &std::free);
  if (!image) return false;
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
  const int count = xcb_get_image_data_length(image.get()) / 4;
  return std::any_of(data, data + count, [](std::uint32_t p) { return (p & 0x00ffffffu) != kBackdrop; });
}

struct Usage {
  double cpuSeconds = 0;
  unsigned long faults = 0;
};

// The processor time `pid` has used so far, in seconds (on a loaded machine
// the wall-clock figure mostly measures the wait for a core), and the page
// faults it took, of all its threads: a count no load changes, and in a
// virtual machine each fault costs many microseconds.
Usage usage(const std::string& stat) {
  std::FILE* file = std::fopen(stat.c_str(), "r");
  if (!file) return {};
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char* close = read ? std::strrchr(line, ')') : nullptr;
  unsigned long faults = 0, user = 0, system = 0;
  // After the name: the state and five numbers, the minor faults, three
  // more, then the user and system ticks.
  if (!close || std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %*u %*u %lu %lu", &faults, &user, &system) != 3) {
    return {};
  }
  return {static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK)), faults};
}

// The processor time of `pid`'s main thread so far, in seconds, to the
// nanosecond: the process's own figure above counts whole clock ticks of
// 10 ms, a fifth of what it measures.
double mainThreadSeconds(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!stat) return 0;
  unsigned long long running = 0;
  const bool read = std::fscanf(stat, "%llu", &running) == 1;
  std::fclose(stat);
  return read ? static_cast<double>(running) / 1e9 : 0;
}

struct Frame {
  double seconds = 0;     // from the spawn
  double cpuSeconds = 0;  // the program's processor time up to it
  double mainSeconds = 0;  // its main thread's
  double faults = 0;       // the program's page faults up to it
  double mainFaults = 0;   // its main thread's
};

// Starts `argv` and waits for the first window it maps to show something,
// or nothing within `limit`.
std::optional<Frame> firstFrame(const std::vector<std::string>& argv, double limit) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return std::nullopt;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_change_window_attributes(conn, screen->root, XCB_CW_EVENT_MASK, mask);
  xcb_flush(conn);
  const auto start = Clock::now();
  const pid_t pid = spawn(argv);
  std::optional<Frame> seconds;
  std::vector<xcb_window_t> mapped;
  while (pid > 0 && !seconds && std::chrono::duration<double>(Clock::now() - start).count() < limit) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        mapped.push_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
      }
      std::free(event);
    }
    for (const xcb_window_t id : mapped) {
      if (drawn(conn, *screen, id)) {
        const std::string proc = "/proc/" + std::to_string(pid);
        const Usage all = usage(proc + "/stat"), main = usage(proc + "/task/" + std::to_string(pid) + "/stat");
        seconds = Frame{std::chrono::duration<double>(Clock::now() - start).count(), all.cpuSeconds,
                        mainThreadSeconds(pid), static_cast<double>(all.faults), static_cast<double>(main.faults)};
      }
    }
    if (!seconds) usleep(mapped.empty() ? 1000 : 200);
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  xcb_disconnect(conn);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One program's first frames over the runs.
struct Series {
  std::vector<double> seconds, cpuSeconds, mainSeconds, faults, mainFaults;

  void add(const Frame& frame) {
    seconds.push_back(frame.seconds);
    cpuSeconds.push_back(frame.cpuSeconds);
    mainSeconds.push_back(frame.mainSeconds);
    faults.push_back(frame.faults);
    mainFaults.push_back(frame.mainFaults);
  }

  void print(const char* name) const {
    std::printf("exec -> first frame, %-20s median %6.1f ms, processor %5.1f ms, main thread %5.1f ms,"
                " faults %4.0f (main thread %4.0f) (%zu runs)\n",
                name, median(seconds) * 1000, median(cpuSeconds) * 1000, median(mainSeconds) * 1000, median(faults),
                median(mainFaults), seconds.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bareWindow();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path application = self.parent_path().parent_path() / "VessoraVPN.app/Contents/MacOS/VessoraVPN";
  const fs::path least = self.parent_path() / "first_frame_least";
  const std::optional<fs::path> other = argc > 2 ? std::optional(fs::absolute(argv[2])) : std::nullopt;
  // One home for every start of a program, as a person's: a first start,
  // not timed, makes what later starts find (the settings, the link
  // handler's entry). The other program has a home of its own: in one home
  // each would find the link handler's entry naming the other and write it
  // again, beside the next start.
  const fs::path root = fs::temp_directory_path() / ("first-frame-bench-" + std::to_string(getpid()));
  auto useHome = [&root](const char* name) {
    const fs::path home = root / name;
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  };
  for (const auto& [program, name] : {std::pair{std::optional(application), "this"}, std::pair{other, "other"},
                                      std::pair{std::optional(least), "least"}}) {
    if (!program) continue;
    useHome(name);
    if (!firstFrame({program->string()}, 20)) std::fprintf(stderr, "first_frame_bench: %s drew nothing\n", name);
  }
  Series bare, app, otherApp, leastStart;
  std::vector<double> paired, ratios, leastRatios;
  auto start = [&](const fs::path& program, const char* home, Series& into) {
    useHome(home);
    auto frame = firstFrame({program.string()}, 20);
    if (frame) into.add(*frame);
    return frame;
  };
  for (int run = 0; run < runs; ++run) {
    const auto bareFrame = firstFrame({self.string(), "--bare"}, 10);
    if (bareFrame) bare.add(*bareFrame);
    if (const auto frame = start(least, "least", leastStart); frame && bareFrame) {
      leastRatios.push_back(frame->seconds / bareFrame->seconds);
    }
    // Each build starts first in every other run: the one started second
    // meets a server and a keyring just busy with the first.
    std::optional<Frame> mine, theirs;
    if (other && run % 2 == 1) theirs = start(*other, "other", otherApp);
    mine = start(application, "this", app);
    if (other && run % 2 == 0) theirs = start(*other, "other", otherApp);
    if (mine && theirs) paired.push_back(mine->seconds - theirs->seconds);
    if (mine && bareFrame) ratios.push_back(mine->seconds / bareFrame->seconds);
  }
  fs::remove_all(root);
  if (bare.seconds.empty() || app.seconds.empty()) {
    std::fprintf(stderr, "first_frame_bench: no first frame (%zu bare, %zu application)\n", bare.seconds.size(),
                 app.seconds.size());
    return 1;
  }
  bare.print("bare window");
  app.print("application");
  // Each start set against the bare window's just before it, so both meet
  // the same load; a run whose bare window never drew has no ratio.
  char ours[32], peer[32];
  std::snprintf(ours, sizeof ours, "%.1f ms", median(app.seconds) * 1000);
  std::snprintf(peer, sizeof peer, "%.1f ms", median(bare.seconds) * 1000);
  const double ratio = ratios.empty() ? 0 : median(ratios);
  vessora::bench::printTableRow("exec -> first frame", ours, peer, ratio, "<= 3.0x",
                                ratios.size() < 5 ? vessora::bench::Verdict::invalid
                                                  : vessora::bench::verdictFor(ratio, 3.0));
  if (!leastStart.seconds.empty() && !leastRatios.empty()) {
    leastStart.print("least start");
    const double leastRatio = median(leastRatios);
    char note[320];
    std::snprintf(note, sizeof note,
                  "exec -> first frame: the least start the launch order allows (the same libraries mapped, the"
                  " single-instance name claimed, the store read, one frame drawn) is %.2fx the bare window; the"
                  " 3.0x goal leaves %.2fx (%.1f ms) for the launch steps and the first screen",
                  leastRatio, 3.0 - leastRatio, (3.0 - leastRatio) * median(bare.seconds) * 1000);
    vessora::bench::printTableNote(note);
  }
  if (!otherApp.seconds.empty()) otherApp.print("other application");
  // The load of a shared machine drifts over a sitting far more than the
  // two programs differ: each start of this build is set against the other
  // build's start right after it.
  if (paired.size() >= 4) {
    std::sort(paired.begin(), paired.end());
    const std::size_t quarter = paired.size() / 4;
    std::printf("this less the other, start by start       median %+6.1f ms, middle half %+.1f to %+.1f ms"
                " (%zu pairs)\n",
                median(paired) * 1000, paired[quarter] * 1000, paired[paired.size() - 1 - quarter] * 1000,
                paired.size());
  }
  return 0;
}
