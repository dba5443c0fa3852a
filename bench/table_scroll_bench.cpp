// A server-list-sized table: 5,000 rows in a 600-point-high scroll view.
// Reports the first layout and the cost of one scroll step (a frame), with
// how many cell views were ever made against how many rows are in sight.
#include <benchmark/benchmark.h>

#include "platform/appkit/application.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/clock.h"

namespace {

using namespace vessora::appkit;

constexpr int kRows = 5000;
constexpr double kRowHeight = 44;
constexpr double kVisibleHeight = 600;
constexpr double kStep = 30;

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  explicit Rows(bool reuses) : reuses_(reuses) {}
  int numberOfRows(TableView&) override { return kRows; }
  double heightOfRow(TableView&, int) override { return kRowHeight; }
  ViewPtr viewFor(TableView& table, const TableColumnPtr&, int) override {
    ViewPtr cell = reuses_ ? table.makeView("server") : nullptr;
    if (!cell) {
      cell = make<View>();
      cell->setIdentifier("server");
      ++made;
    }
    return cell;
  }
  int made = 0;

 private:
  bool reuses_;
};

struct List {
  explicit List(bool reuses = true) : rows(std::make_shared<Rows>(reuses)) {
    Application::resetShared();
    window = make<Window>(Rect{0, 0, 300, kVisibleHeight}, style::borderless);
    window->orderFront();
    scroll = make<ScrollView>(Rect{0, 0, 300, kVisibleHeight});
    table = make<TableView>();
    table->addTableColumn(make<TableColumn>("server"));
    table->setDataSource(rows);
    table->setDelegate(rows);
    scroll->setDocumentView(table);
    window->contentView()->addSubview(scroll);
  }
  void load() {
    table->reloadData();
    window->updateIfNeeded();
  }

  vessora::dispatch::ManualClockScope clock;
  std::shared_ptr<Rows> rows;
  WindowPtr window;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<TableView> table;
};

constexpr double kVisibleRows = kVisibleHeight / kRowHeight;

void BM_TableFirstLayout(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    List list;
    state.ResumeTiming();
    list.load();
    benchmark::DoNotOptimize(list.table->subviews().size());
    state.counters["cells_made"] = list.rows->made;
  }
  state.counters["visible_rows"] = kVisibleRows;
}
BENCHMARK(BM_TableFirstLayout)->Unit(benchmark::kMillisecond);

// One step is a frame: the clip moves, the table shows the rows now in
// sight. The whole list is scrolled from top to bottom, again and again.
// The baseline of the same run, `state.range(0)` == 0, is a delegate that
// makes a new cell every time instead of taking one back.
void BM_TableScrollStep(benchmark::State& state) {
  List list(state.range(0) != 0);
  list.load();
  const double bottom = kRows * kRowHeight - kVisibleHeight;
  double y = 0;
  for (auto _ : state) {
    y = y >= bottom ? 0 : y + kStep;
    list.scroll->scrollTo({0, y});
    list.window->updateIfNeeded();
  }
  state.counters["cells_made"] = list.rows->made;
  state.counters["visible_rows"] = kVisibleRows;
  state.counters["full_scrolls"] = static_cast<double>(state.iterations()) * kStep / bottom;
}
BENCHMARK(BM_TableScrollStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
