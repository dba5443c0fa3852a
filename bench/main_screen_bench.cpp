// The main screen of a free account in the docked popover: the whole screen
// laid out and drawn to a bitmap, and a connection state change up to the
// redrawn connection panel.
#include <benchmark/benchmark.h>

#include "app/main/test/main_test_support.h"
#include "app/window/application_popover.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/window_renderer.h"

namespace {

using namespace vessora;
using State = VPNConnectionState;

struct Screen {
  Screen() {
    appkit::Application::resetShared();
    rig.stackManager = popover->stackManager();
    rig.open();
    rig.load(testing::customer(Customer::Plan::freemium()),
             {testing::record(Server::Group::freemium, "Oslo", "Norway", 59.9, 10.7),
              testing::record(Server::Group::premium, "Berlin", "Germany", 52.5, 13.4)},
             testing::location("203.0.113.5"));
    appkit::StatusBar::system().reset();
    item = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
    popover->show(item->button()->bounds(), item->button(), appkit::RectEdge::minY);
    rig.advance(1.5);
    window = popover->window();
  }

  testing::MainScreenRig rig;
  std::shared_ptr<ApplicationPopover> popover = ApplicationPopover::make(300, 400);
  std::shared_ptr<appkit::StatusItem> item;
  std::shared_ptr<appkit::Window> window;
};

void BM_RenderMainScreen(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    screen.window->contentView()->setNeedsLayout(true);
    auto bitmap = appkit::renderWindow(*screen.window);
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_RenderMainScreen)->Unit(benchmark::kMillisecond);

// A tunnel state reported by the service, through the session, the engine
// and the presenter to the connection panel, and the panel drawn again.
void BM_StateChangeToRedrawnPanel(benchmark::State& state) {
  Screen screen;
  auto panel = screen.rig.panel<ConnectionPanelView>();
  bool connecting = false;
  for (auto _ : state) {
    connecting = !connecting;
    screen.rig.report(connecting ? State::connecting() : State::disconnected());
    screen.window->updateIfNeeded();
    auto bitmap = appkit::renderWindow(*screen.window);
    benchmark::DoNotOptimize(bitmap);
  }
  if (!panel || panel->connectionStatus()->stringValue().empty()) state.SkipWithError("the panel showed nothing");
}
BENCHMARK(BM_StateChangeToRedrawnPanel)->Unit(benchmark::kMillisecond);

// The same road without the pixels: the panel's texts, colours and button
// set and the window laid out again.
void BM_StateChangeToUpdatedPanel(benchmark::State& state) {
  Screen screen;
  bool connecting = false;
  for (auto _ : state) {
    connecting = !connecting;
    screen.rig.report(connecting ? State::connecting() : State::disconnected());
    screen.window->updateIfNeeded();
  }
}
BENCHMARK(BM_StateChangeToUpdatedPanel)->Unit(benchmark::kMillisecond);

// One frame of the resting main screen, whose connect button turns for as
// long as it shows: a sixtieth of a second on, drawn where things moved.
// Argument 0: each frame measures the still layers again, as frames did
// before they were kept; 1: what holds still is measured once.
void BM_TurningButtonFrame(benchmark::State& state) {
  Screen screen;
  appkit::WindowPainter painter;
  painter.setKeepsStill(state.range(0) != 0);
  // The screen settles first: what it started on its first draw ends.
  for (int i = 0; i < 60; ++i) {
    screen.rig.advance(1.0 / 60);
    if (!painter.draw(*screen.window)) state.SkipWithError("no first frames");
  }
  std::int64_t pixels = 0, whole = 0;
  for (auto _ : state) {
    screen.rig.advance(1.0 / 60);
    auto frame = painter.draw(*screen.window);
    if (!frame || frame->area.isEmpty()) {
      state.SkipWithError("a frame without the turning button");
      break;
    }
    whole += frame->whole;
    pixels += static_cast<std::int64_t>(frame->area.width) * frame->area.height;
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
  state.counters["whole"] = benchmark::Counter(static_cast<double>(whole), benchmark::Counter::kAvgIterations);
}
// The same 25 s of the screen's life for each: the hint, 35 s on, is left out.
BENCHMARK(BM_TurningButtonFrame)->Arg(0)->Arg(1)->Iterations(1500)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
