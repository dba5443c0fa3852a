// The server list on the headless model with a generated catalogue of
// SERVERS servers in PLACES distinct places (each a row of its own): open
// the list, type a three-letter search one key at a time, switch the
// order, open every country and scroll to the end, one frame at a time
// (the first and last 500 frames). Without SERVERS it runs at 2,000 and at
// 20,000 servers, each in as many places.
// Each step is timed with cells handed on between rows and with a new cell
// for every row request; prints the median and worst of each step (and the
// worst in this thread's processor time, which a loaded machine's other
// work does not inflate), whether the median meets the goal, how many cell
// views each way made and the most it held at once (in sight and waiting
// to be handed on), and the performance table's row for the slowest step
// at each size: server_list_bench [RUNS [SERVERS [PLACES]]].
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "bench_table.h"
#include "catalogue_generator.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/clock.h"
#include "servers/record_choice.h"
#include "servers/screens/servers_coordinator.h"
#include "servers/server_grouping.h"
#include "servers/vpn_servers.h"

namespace {

using namespace vessora;
using Clock = std::chrono::steady_clock;

constexpr double kFrame = 41;  // one row per scroll frame
constexpr double kScrolledFrames = 500;  // at each end
constexpr double kGoalMs = 8;  // each step, at every size

// Hands the list the same records each time, as the main screen does.
class Catalogue final : public ServersModuleOutput {
 public:
  SharedServerRecords servers() const override { return records; }
  void didSelect(const ServerRecord&) override {}
  SharedServerRecords records;
};

struct Times {
  std::map<std::string, std::vector<double>> steps;     // milliseconds
  std::map<std::string, std::vector<double>> cpuSteps;  // milliseconds of this thread's processor time
  int cellsMade = 0;
  int cellsHeld = 0;
  int visibleRows = 0;
  int rows = 0;
};

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock and processor milliseconds of one step.
std::pair<double, double> timedStep(const std::function<void()>& step) {
  const auto start = Clock::now();
  const double cpuStart = threadMilliseconds();
  step();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), threadMilliseconds() - cpuStart};
}

void run(const std::shared_ptr<Catalogue>& catalogue, bool reuse, Times& times) {
  dispatch::ManualClockScope clock;
  appkit::Application::resetShared();
  auto customers = std::make_shared<vessora::testing::FakeCustomerModule>(
      vessora::testing::customerWithPlan(vessora::Customer::Plan::premium("pro")));
  auto window = appkit::make<appkit::Window>(appkit::Rect{0, 0, 320, 480}, appkit::style::borderless);
  window->orderFront();
  std::shared_ptr<ServersController> list;
  // Every cell ever in sight, to count those still alive after each step.
  std::set<std::weak_ptr<appkit::View>, std::owner_less<>> seen;
  auto countHeld = [&] {
    const auto& outline = *list->outlineView();
    for (int row = 0; row < outline.numberOfRows(); ++row) {
      if (auto cell = outline.viewAt(0, row)) seen.insert(cell);
    }
    const auto held = std::count_if(seen.begin(), seen.end(), [](const auto& cell) { return !cell.expired(); });
    times.cellsHeld = std::max(times.cellsHeld, static_cast<int>(held));
  };
  auto timed = [&](const std::string& name, const std::function<void()>& step) {
    const auto [wall, cpu] = timedStep(step);
    times.steps[name].push_back(wall);
    times.cpuSteps[name].push_back(cpu);
    countHeld();
  };

  timed("open the list", [&] {
    list = ServersModuleBuilder::build(catalogue, {{customers, nullptr}, nullptr});
    list->setReusesCells(reuse);
    auto view = list->view();
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    view->setFrame({0, 0, 320, 480});
    window->contentView()->addSubview(view);
    window->updateIfNeeded();
  });
  auto panel = std::dynamic_pointer_cast<SortPanelView>(list->sortPanel());
  panel->showSearch();
  for (const char* query : {"c", "ci", "cit"}) {
    timed(std::string("search key, \"") + query + "\"", [&] {
      panel->queryChanged(query);
      window->updateIfNeeded();
    });
  }
  timed("switch the order", [&] {
    panel->orderButtons()[1]->performClick();
    window->updateIfNeeded();
  });
  auto& outline = *list->outlineView();
  timed("open every country", [&] {
    for (int row = outline.numberOfRows() - 1; row >= 0; --row) {
      auto item = outline.itemAtRow(row);
      auto shown = ServersController::rowOf(item);
      if (shown && shown->isCountry) {
        outline.expandItem(item);
        static_cast<ServerListCountryRecord&>(*shown).isExpanded = true;
      }
    }
    window->updateIfNeeded();
  });
  const double bottom = outline.frame().size.height - list->scrollView()->contentView()->bounds().size.height;
  for (double y = kFrame; y <= bottom + kFrame; y += kFrame) {
    // A long list is scrolled at its top and its end, a frame at a time; the
    // frames between cost the same and would take minutes.
    if (y > kScrolledFrames * kFrame && y < bottom - kScrolledFrames * kFrame) y = bottom - kScrolledFrames * kFrame;
    timed("scroll one frame", [&] {
      list->scrollView()->scrollTo({0, std::min(y, bottom)});
      window->updateIfNeeded();
    });
  }
  times.cellsMade = list->cellsMade();
  times.rows = outline.numberOfRows();
  times.visibleRows = static_cast<int>(list->scrollView()->contentView()->bounds().size.height / kFrame) + 1;
  window->close();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs every step at one size and prints its figures and its table row.
bool measure(int runs, int servers, int places) {
  auto decoded = coding::decodeJSON<VPNServers>(bench::generatedCatalogue(servers, places));
  if (decoded.isFailure()) {
    std::fprintf(stderr, "catalogue: %s\n", decoded.error().description().c_str());
    return false;
  }
  auto catalogue = std::make_shared<Catalogue>();
  catalogue->records = std::make_shared<const std::vector<ServerRecord>>(buildRecords(groupServers(decoded->servers)));

  Times reused, fresh;
  // One untimed session first, so neither way pays for the first touches.
  Times warmUp;
  run(catalogue, true, warmUp);
  for (int i = 0; i < runs; ++i) {
    run(catalogue, false, fresh);
    run(catalogue, true, reused);
  }
  std::printf("%d servers, %d places, %zu records, %d rows with every country open, %d rows in sight; %d runs\n\n",
              servers, places, catalogue->records->size(), reused.rows, reused.visibleRows, runs);
  std::printf("%-24s %32s %32s  %s\n", "step (ms)", "reuse: median / worst (cpu)", "no reuse: median / worst (cpu)",
              "< 8 ms");
  auto worst = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
  for (const auto& [name, values] : reused.steps) {
    const auto& other = fresh.steps[name];
    std::printf("%-24s %12.3f / %7.3f (%7.3f) %12.3f / %7.3f (%7.3f)  %s\n", name.c_str(), median(values),
                worst(values), worst(reused.cpuSteps[name]), median(other), worst(other), worst(fresh.cpuSteps[name]),
                median(values) < kGoalMs ? "met" : "not met");
  }
  std::printf("\ncell views made in one run: %d with reuse, %d without\n", reused.cellsMade, fresh.cellsMade);
  std::printf("cell views held at most: %d with reuse, %d without\n\n", reused.cellsHeld, fresh.cellsHeld);
  // The list as the product runs it, handing cells on; each step's median.
  std::string slowest;
  double slowestMs = 0;
  for (const auto& [name, values] : reused.steps) {
    if (median(values) > slowestMs) std::tie(slowest, slowestMs) = std::pair(name, median(values));
  }
  char ours[32];
  std::snprintf(ours, sizeof ours, "%.1f ms", slowestMs);
  bench::printTableRow("server list step, slowest (" + slowest + "), " + std::to_string(places) + " places, " +
                           std::to_string(reused.rows) + " rows",
                       ours, "< 8 ms", slowestMs < kGoalMs);
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::pair<int, int>> sizes = {{2'000, 2'000}, {20'000, 20'000}};
  if (argc > 2) {
    const int servers = std::max(1, std::atoi(argv[2]));
    sizes = {{servers, argc > 3 ? std::max(1, std::atoi(argv[3])) : servers}};
  }
  for (const auto& [servers, places] : sizes) {
    if (!measure(runs, servers, places)) return 1;
  }
  return 0;
}
