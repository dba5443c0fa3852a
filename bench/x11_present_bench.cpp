// What the desktop backend costs on a real X server: the time from showing
// the popover to its first frame on screen, from a state change to its
// repaint being on screen, the CPU and wake-ups of 60 s with a window shown
// and nothing happening, and the CPU of a window whose connect button turns
// (as the main screen's does for as long as it shows), drawn whole every
// frame, drawn where the arcs move and turned by the X server from
// pictures drawn once, beside the same window whose frames have nothing to
// draw, in alternating slices of one run; and over one whole period of the
// button's "Tap here" hint, which it plays while disconnected. Beside each of
// our figures stands the X server's processor time over the same span: a
// frame the server composes for us is not free.
// Needs a display; run it on a private one:
//   testing/x11/with-xvfb build/release/bench/x11_present_bench [IDLE_SECONDS] [TURNING_SECONDS] [WAY]
// WAY, parts of ways' names separated by commas, runs only the ways that
// have one of them (to profile one, or to set two side by side). The
// window at rest (turned by the X server, as the application shows it) is
// set against the window whose frames have nothing to draw as table rows:
// the medians of the rounds, each of which runs both.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/popover.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/desktop/status_notifier_item.h"
#include "platform/desktop/x11_presenter.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"
#include "ui/controls/indicators/vessora_loader.h"

using namespace vessora;
using Clock = std::chrono::steady_clock;

namespace {

// A screen of the application's size with what screens hold: a title,
// fields and buttons.
class FormController : public appkit::ViewController {
 public:
  std::shared_ptr<appkit::Button> button;

 protected:
  void loadView() override {
    auto root = appkit::make<appkit::View>(appkit::Rect{0, 0, 300, 400});
    root->layer()->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
    auto title = appkit::TextField::labelWithString("Sign in to VessoraVPN");
    title->setFrame({20, 340, 260, 30});
    root->addSubview(title);
    for (int i = 0; i < 2; ++i) {
      auto field = appkit::TextField::textFieldWithString(i == 0 ? "someone@example.com" : "");
      field->setFrame({20, 280 - 40.0 * i, 260, 24});
      root->addSubview(field);
    }
    button = appkit::Button::withTitle("Connect");
    button->setFrame({100, 40, 100, 32});
    root->addSubview(button);
    setView(root);
  }
};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))]; };
  std::printf("%-34s median %6.2f ms   p95 %6.2f ms   max %6.2f ms   (%zu runs)\n", what, at(0.5), at(0.95),
              samples.back(), samples.size());
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The X server's process: the peer of a connection to the display, which is
// local (a private server's socket).
int xServerPid() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  int pid = -1;
  if (!xcb_connection_has_error(conn)) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(xcb_get_file_descriptor(conn), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) pid = peer.pid;
  }
  xcb_disconnect(conn);
  return pid;
}

// User and system time of another process, from /proc/PID/stat (the
// fields after the command's name: the twelfth and thirteenth).
double cpuSecondsOf(int pid) {
  if (pid <= 0) return 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = whole.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(whole.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program's own run loop for `seconds`: processor time, ours and the X
// server's, and wall time.
struct Slice {
  double cpu = 0, server = 0, wall = 0;
  int flushes = 0;
};
Slice runFor(double seconds, int& flushes, int server) {
  const int flushesBefore = flushes;
  const double cpuBefore = cpuSeconds();
  const double serverBefore = cpuSecondsOf(server);
  const auto start = Clock::now();
  dispatch::Queue::main().asyncAfter(dispatch::seconds(seconds), [] { dispatch::MainRunLoop::stop(); });
  dispatch::MainRunLoop::run();
  return {cpuSeconds() - cpuBefore, cpuSecondsOf(server) - serverBefore,
          std::chrono::duration<double>(Clock::now() - start).count(), flushes - flushesBefore};
}

// The main screen's connect button where its panel puts it, on a screen of
// the application's size, with a list of servers below it. Without the
// button, a layer turns that puts no ink anywhere, as fast as the button's
// arcs: the frames then cost only their clock, their wake-ups and finding
// that nothing is to be drawn.
class TurningController : public appkit::ViewController {
 public:
  TurningController(bool button, bool hint) : button_(button), hint_(hint) {}

 protected:
  void loadView() override {
    auto root = appkit::make<appkit::View>(appkit::Rect{0, 0, 300, 500});
    root->layer()->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
    auto title = appkit::TextField::labelWithString("Not connected");
    title->setFrame({135, 435, 150, 24});
    root->addSubview(title);
    for (int row = 0; row < 9; ++row) {
      auto name = appkit::TextField::labelWithString("Server " + std::to_string(row + 1) + " - Amsterdam");
      name->setFrame({20, 340 - 38.0 * row, 200, 22});
      root->addSubview(name);
      auto load = appkit::TextField::labelWithString(std::to_string(20 + 7 * row) + " %");
      load->setFrame({230, 340 - 38.0 * row, 50, 22});
      root->addSubview(load);
    }
    auto loader = appkit::make<VessoraLoader>(appkit::Rect{30, 400, 80, 80}, hint_);
    loader->setBackCircleColor(VessoraLoader::loaderBack);
    loader->setArcColor(quartz::Color::rgb255(126, 133, 182));
    loader->setKeyholeColor(VessoraLoader::redColor);
    loader->setArcWidth(3.0);
    loader->setHasShadow(true);
    loader->updateLayer();
    root->addSubview(loader);
    if (button_) {
      loader->startRotation(false);
    } else {
      // The outer arc's path where the button's is, neither stroked nor
      // filled: it turns at the pace of the button's frames.
      auto inkless = quartz::ShapeLayer::make();
      inkless->setFrame({30, 400, 80, 80});
      quartz::Path path;
      path.addArc({40, 40}, 0.48 * 80 + 1.5, 15 * 3.141592653589793 / 180, 240 * 3.141592653589793 / 180, true);
      inkless->setPath(path);
      inkless->setFillColor(std::nullopt);
      auto turn = quartz::BasicAnimation::make("transform.rotation.z");
      turn->fromValue = 0.0;
      turn->toValue = 6.283185307179586;
      turn->duration = 9.0;
      turn->repeatCount = quartz::Animation::infinity;
      inkless->addAnimation(turn, "turn");
      root->layer()->addSublayer(inkless);
    }
    setView(root);
  }

 private:
  bool button_;
  bool hint_;
};

// How frames of the turning window are drawn in one slice.
struct Way {
  const char* name;
  bool button;
  bool whole;
  bool keepsStill;
  bool composed;
  // The button's "Tap here" hint, which plays once in each of its periods:
  // a slice then lasts one whole period, whatever the time given.
  bool hint = false;
};

bool chosen(const std::string& name, const std::string& parts) {
  std::istringstream list(parts);
  for (std::string part; std::getline(list, part, ',');) {
    if (name.find(part) != std::string::npos) return true;
  }
  return parts.empty();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The window at rest as the application shows it, beside the same window
// whose frames draw nothing, each round's share of a core.
void printRestRows(const std::vector<Slice>& ours, const std::vector<Slice>& peer) {
  if (ours.empty() || peer.empty()) return;
  const auto shares = [](const std::vector<Slice>& slices, bool withServer) {
    std::vector<double> percent;
    for (const Slice& s : slices) percent.push_back((s.cpu + (withServer ? s.server : 0)) / s.wall * 100);
    return percent;
  };
  for (const bool withServer : {false, true}) {
    const double mine = median(shares(ours, withServer)), theirs = median(shares(peer, withServer));
    const double goal = withServer ? 2 : 1;
    char oursText[32], peerText[32], goalText[32];
    std::snprintf(oursText, sizeof oursText, "%.2f %%", mine);
    std::snprintf(peerText, sizeof peerText, "%.2f %%", theirs);
    std::snprintf(goalText, sizeof goalText, "< %.0f %% of a core", goal);
    bench::printTableRow(withServer ? "window at rest, arcs turning: application + X server"
                                    : "window at rest, arcs turning: application",
                         oursText, peerText, theirs > 0 ? mine / theirs : 0, goalText,
                         mine < goal ? bench::Verdict::met : bench::Verdict::missed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 60;
  const double turningSeconds = argc > 2 ? std::atof(argv[2]) : 60;
  const std::string only = argc > 3 ? argv[3] : "";
  auto connected = desktop::X11Presenter::connect();
  if (!connected) {
    std::fprintf(stderr, "x11_present_bench: %s\n", connected.error().description().c_str());
    return 1;
  }
  auto presenter = *connected;
  const int server = xServerPid();
  // The tray's item, as the application keeps one: its window is the
  // tray's to show, and the tray hears after each pass of the presenter.
  auto item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
  item->button()->setImage(quartz::Image::drawn({16, 16}, [](quartz::GraphicsContext& context) {
    context.setFillColor(quartz::Color::rgb255(229, 93, 129));
    context.fillRect({0, 0, 16, 16});
  }));
  auto tray = desktop::StatusNotifierItem::start(item, {});
  if (!tray) std::fprintf(stderr, "x11_present_bench: no tray item (%s)\n", tray.error().description().c_str());
  presenter->setExcluded([item](const appkit::Window& shown) { return item->window().get() == &shown; });
  presenter->setAfterFlush([&] {
    if (tray) (*tray)->refresh();
  });
  if (server <= 0) std::fprintf(stderr, "x11_present_bench: the X server's process is not known; its figures read 0\n");
  auto controller = appkit::make<FormController>();
  auto window = appkit::make<appkit::Window>(appkit::Rect{200, 200, 300, 400}, appkit::style::titled);
  window->setContentViewController(controller);
  window->makeKeyAndOrderFront();
  dispatch::MainRunLoop::runUntilIdle();
  presenter->flush();

  // Popover open -> its first frame is on the server.
  std::vector<double> open;
  auto popover = appkit::make<appkit::Popover>();
  popover->setContentViewController(appkit::make<FormController>());
  popover->setAnimates(false);
  for (int i = 0; i < 40; ++i) {
    const auto start = Clock::now();
    popover->show(controller->button->bounds(), controller->button, appkit::RectEdge::minY);
    dispatch::MainRunLoop::runUntilIdle();  // the idle handler draws
    if (!presenter->isMapped(*popover->window())) return 1;  // a round trip: the server has it
    open.push_back(millis(Clock::now() - start));
    popover->close();
    dispatch::MainRunLoop::runUntilIdle();
  }
  report("popover shown -> first frame", open);

  // A state change -> its repaint is on the server.
  std::vector<double> repaint;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    controller->button->setTitle(i % 2 ? "Connect" : "Disconnect");
    dispatch::MainRunLoop::runUntilIdle();
    presenter->isMapped(*window);
    repaint.push_back(millis(Clock::now() - start));
  }
  report("state change -> repaint on screen", repaint);

  // Idle: the program's own run loop with a window shown and nothing to do.
  int flushes = 0;
  presenter->setAfterFlush([&] {
    ++flushes;
    if (tray) (*tray)->refresh();
  });
  const Slice idle = runFor(idleSeconds, flushes, server);
  // One flush follows the stop request's own work item.
  std::printf("idle %.0f s with a window shown      CPU %.1f ms (%.3f%%), X server %.1f ms (%.3f%%), %d redraw passes\n",
              idleSeconds, idle.cpu * 1000, idle.cpu / idle.wall * 100, idle.server * 1000,
              idle.server / idle.wall * 100, idle.flushes);

  // A turning connect button drawn whole, drawn where its arcs move with
  // the still layers measured again each frame (as before they were kept)
  // and with them kept, turned by the X server from pictures drawn once;
  // and the same window whose turning layer draws nothing, the floor every
  // drawn frame pays. In alternating slices, so all see
  // the same load on the machine.
  window->close();
  const Way ways[] = {{"whole frames", true, true, false, false},
                      {"areas, still layers measured anew", true, false, false, false},
                      {"areas, still layers kept", true, false, true, false},
                      {"turned by the X server", true, false, true, true},
                      {"frames with nothing to draw", false, false, true, false},
                      {"with its hint, over one period", true, false, true, true, true}};
  constexpr std::size_t kAtRest = 3, kDrawingNothing = 4;
  constexpr int kRounds = 5;
  std::vector<Slice> totals(std::size(ways));
  std::vector<std::vector<Slice>> rounds(std::size(ways));
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < std::size(ways); ++i) {
      const Way& way = ways[i];
      if (!chosen(way.name, only)) continue;
      auto turning = appkit::make<appkit::Window>(appkit::Rect{200, 100, 300, 500}, appkit::style::titled);
      turning->setContentViewController(appkit::make<TurningController>(way.button, way.hint));
      presenter->setDrawsWhole(way.whole);
      presenter->setKeepsStill(way.keepsStill);
      presenter->setComposesTurning(way.composed);
      turning->makeKeyAndOrderFront();
      dispatch::MainRunLoop::runUntilIdle();
      // What a window does once, when it shows (the server's pictures made),
      // is not what it costs at rest. The hint first plays a period after
      // the button shows, for 4 s: a period from 5 s on holds it whole.
      runFor(way.hint ? 5 : 1, flushes, server);
      const double share = turningSeconds / kRounds / static_cast<double>(std::size(ways));
      const Slice slice = runFor(way.hint ? VessoraLoader::tapHereInterval : share, flushes, server);
      rounds[i].push_back(slice);
      totals[i].cpu += slice.cpu;
      totals[i].server += slice.server;
      totals[i].wall += slice.wall;
      totals[i].flushes += slice.flushes;
      turning->close();
      dispatch::MainRunLoop::runUntilIdle();
    }
  }
  for (std::size_t i = 0; i < std::size(ways); ++i) {
    const Slice& total = totals[i];
    if (total.wall == 0) continue;
    std::printf("turning button, %-34s CPU %7.1f ms over %5.1f s wall (%.2f%% of a core), %d frames, %.0f us a frame;"
                " X server %.2f%% of a core, %.0f us a frame\n",
                ways[i].name, total.cpu * 1000, total.wall, total.cpu / total.wall * 100, total.flushes,
                total.flushes ? total.cpu / total.flushes * 1e6 : 0.0, total.server / total.wall * 100,
                total.flushes ? total.server / total.flushes * 1e6 : 0.0);
  }
  printRestRows(rounds[kAtRest], rounds[kDrawingNothing]);
  return 0;
}
