/*
 * Drives a table through its public calls and through clicks sent to a window, then checks frames,
 * cells, selection and what the delegate was asked. The fixture puts a one-column table in a
 * scroll view that fills a 200 x 100 window, so the tests can count on a 100-point clip. They
 * follow one order: change the heights, call `reloadData`, let the window update, then look, since
 * cells exist only for rows in sight. Two derived delegates reuse cells through `makeView` and
 * count how many they had to create. The column test uses a table without a scroll view, where
 * every row is shown.
 */
#include "platform/appkit/table_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/test_support.h"

namespace vessora::appkit {
namespace {

// A cell that lets clicks through to the table, as list cells do.
class PassiveCell : public View {
 public:
  explicit PassiveCell(std::string name) : name(std::move(name)) {}
  std::shared_ptr<View> hitTest(Point) override { return nullptr; }
  std::string name;
};

// Rows with given heights; records what the table asks and says.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  // The length of `heights` is the row count, so one vector answers both roles and a test changes
  // the table by assigning it and reloading.
  int numberOfRows(TableView&) override { return static_cast<int>(heights.size()); }
  ViewPtr viewFor(TableView&, const TableColumnPtr& column, int row) override {
    ++requests;
    return make<PassiveCell>(column->identifier() + std::to_string(row));
  }
  double heightOfRow(TableView&, int row) override { return heights[static_cast<size_t>(row)]; }
  bool shouldSelectRow(TableView& table, int row) override {
    // Reads the clicked row from inside the callback, which shows that the table stores it before
    // it asks.
    asked.push_back({row, table.clickedRow()});
    // An empty `refuse` accepts every row, so only tests that set it see a refusal.
    return !refuse || !refuse(row);
  }
  void selectionDidChange(TableView& table) override { changes.push_back(table.selectedRow()); }

  std::vector<double> heights;
  int requests = 0;
  std::function<bool(int)> refuse;
  std::vector<std::pair<int, int>> asked;  // row asked about, clicked row at the time
  std::vector<int> changes;
};

class TableViewTest : public test::AppKitTest {
 protected:
  // A 200 x 100 window filled by a scroll view around a one-column table.
  void SetUp() override {
    window = shownWindow({0, 0, 200, 100}, style::borderless);
    scroll = make<ScrollView>(Rect{0, 0, 200, 100});
    scroll->setHasVerticalScroller(true);
    scroll->setAutoresizingMask(autoresizing::widthSizable | autoresizing::heightSizable);
    table = make<TableView>();
    auto column = make<TableColumn>("c");
    // The column asks for almost nothing, so a cell 200 wide can only come from the table
    // stretching its last column.
    column->setWidth(1);
    table->addTableColumn(column);
    table->setDataSource(rows);
    table->setDelegate(rows);
    scroll->setDocumentView(table);
    window->contentView()->addSubview(scroll);
  }
  std::string nameAt(int row) const {
    auto cell = std::dynamic_pointer_cast<PassiveCell>(table->viewAt(0, row));
    // The empty string means no cell, or one that is not a `PassiveCell`.
    return cell ? cell->name : "";
  }

  // The table holds its data source and delegate weakly; this member keeps them alive for the
  // whole test.
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  WindowPtr window;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, RowsStackFromTheTopFillTheClipAndReloadAsksAgain) {
  rows->heights = {30, 30, 25};
  table->reloadData();
  window->updateIfNeeded();
  EXPECT_EQ(table->frame(), (Rect{0, 0, 200, 100})) << "at least as high as the clip";
  EXPECT_EQ(table->viewAt(0, 0)->frame(), (Rect{0, 0, 200, 30})) << "the column fills the width";
  // Row 2 starts below two rows of 30, at 60, and ends at 85, which is why a point at 70 hits it
  // and one at 90 hits nothing.
  EXPECT_EQ(table->viewAt(0, 2)->frame(), (Rect{0, 60, 200, 25}));
  // Row 0 is at the top of the window.
  EXPECT_EQ(table->viewAt(0, 0)->convertRectToView(table->viewAt(0, 0)->bounds(), nullptr), (Rect{0, 70, 200, 30}));
  EXPECT_EQ(table->rowAtPoint({10, 70}), 2);
  EXPECT_EQ(table->rowAtPoint({10, 90}), -1) << "below the last row";

  // More rows than fit: the table grows and the scroller shows the share.
  auto first = table->viewAt(0, 0);
  rows->heights = {50, 50, 50, 50};
  // Resets the count so that it covers the second load alone.
  rows->requests = 0;
  table->reloadData();
  window->updateIfNeeded();
  EXPECT_EQ(rows->requests, 2) << "cells are made anew for the rows in sight only";
  // `first` still owns the old cell, so its superview can be read after the table has let it go.
  EXPECT_EQ(first->superview(), nullptr) << "old cells leave the table";
  EXPECT_EQ(table->frame().size, (Size{200, 200}));
  // The clip shows 100 of 200 points.
  EXPECT_DOUBLE_EQ(scroll->verticalScroller()->knobProportion(), 0.5);
  EXPECT_EQ(nameAt(3), "") << "a row out of sight has no cell";
  scroll->scrollTo({0, 100});
  window->updateIfNeeded();
  EXPECT_EQ(nameAt(3), "c3");
  EXPECT_EQ(nameAt(0), "");

  // The window grows: the scroll view follows by its mask, the table
  // follows the clip.
  window->setContentSize({300, 100});
  window->updateIfNeeded();
  EXPECT_EQ(scroll->frame(), (Rect{0, 0, 300, 100}));
  EXPECT_EQ(table->viewAt(0, 3)->frame(), (Rect{0, 150, 300, 50}));
}

// Cells with an identifier that the delegate takes back through `makeView`.
class ReusingRows : public Rows {
 public:
  // Asks for a waiting cell before making one. The identifier set on a new cell is what lets the
  // table keep it for reuse.
  ViewPtr viewFor(TableView& table, const TableColumnPtr&, int row) override {
    asked.push_back(row);
    ViewPtr cell = table.makeView("row");
    if (!cell) {
      cell = make<View>();
      cell->setIdentifier("row");
      ++made;
    }
    return cell;
  }
  // Hides the list of pairs of the same name in `Rows`; this one holds the rows a cell was
  // requested for.
  std::vector<int> asked;
  int made = 0;
};

TEST_F(TableViewTest, OnlyRowsInSightHaveCellsAndScrolledOutCellsAreHandedBack) {
  auto reusing = std::make_shared<ReusingRows>();
  reusing->heights.assign(1000, 20);
  table->setDataSource(reusing);
  table->setDelegate(reusing);
  table->reloadData();
  window->updateIfNeeded();
  EXPECT_EQ(reusing->asked, (std::vector<int>{0, 1, 2, 3, 4})) << "five 20-point rows fill the 100-point clip";
  EXPECT_EQ(table->frame().size.height, 20000);

  // Steps of 37 do not line up with rows of 20, so rows are often cut at both edges. At 37 the
  // clip covers 37 to 137, rows 1 to 6: six rows, and row 7 starts at 140.
  for (double y = 0; y <= 19900; y += 37) {
    scroll->scrollTo({0, y});
    window->updateIfNeeded();
    const int top = static_cast<int>(y / 20);
    EXPECT_TRUE(table->viewAt(0, top)) << y;
    EXPECT_FALSE(table->viewAt(0, top - 1)) << y;
    EXPECT_FALSE(table->viewAt(0, top + 6)) << y;
    EXPECT_LE(table->subviews().size(), 6u) << y;
  }
  // Holds only if leaving rows give back cells before new rows ask. From 0 to 37, row 0 frees one
  // cell while rows 5 and 6 need two, so a sixth is made.
  EXPECT_LE(reusing->made, 6) << "cells that left the view were handed out again";
  scroll->scrollTo({0, 19900});
  window->updateIfNeeded();
  EXPECT_EQ(reusing->asked.back(), 999);
  EXPECT_EQ(table->viewAt(0, 999)->frame(), (Rect{0, 19980, 200, 20}));

  EXPECT_FALSE(table->makeView("other")) << "nothing waits under an identifier no cell carries";
}

// Rows of two kinds in runs of ten: a screen is now all "a", now all "b".
class TwoKindRows : public Rows {
 public:
  ViewPtr viewFor(TableView& table, const TableColumnPtr&, int row) override {
    const std::string kind = (row / 10) % 2 ? "b" : "a";
    ViewPtr cell = table.makeView(kind);
    if (!cell) {
      cell = make<View>();
      cell->setIdentifier(kind);
      // Kept weakly, so that `held` counts the cells the table still owns and this list keeps none
      // alive.
      made.push_back(cell);
    }
    return cell;
  }
  long held() const {
    return std::count_if(made.begin(), made.end(), [](const auto& cell) { return !cell.expired(); });
  }
  std::vector<std::weak_ptr<View>> made;
};

TEST_F(TableViewTest, CellsOfEveryKindShareOneBudget) {
  auto kinds = std::make_shared<TwoKindRows>();
  kinds->heights.assign(200, 20);
  table->setDataSource(kinds);
  table->setDelegate(kinds);
  table->reloadData();
  window->updateIfNeeded();
  for (double y = 0; y <= 3900; y += 30) {
    scroll->scrollTo({0, y});
    window->updateIfNeeded();
    ASSERT_LE(kinds->held(), 6 + TableView::idleCellsKept) << "six rows at most in sight, at " << y;
    EXPECT_LE(table->idleCellCount(), TableView::idleCellsKept);
  }
  // A jump back hands the waiting cells of the right kind out again.
  const auto before = kinds->made.size();
  scroll->scrollTo({0, 3800});
  window->updateIfNeeded();
  scroll->scrollTo({0, 3880});
  window->updateIfNeeded();
  // Offset 3800 shows rows 190 to 194 and 3880 rows 194 to 198, all of kind "b", so cells from
  // rows that leave can serve those that arrive.
  EXPECT_EQ(kinds->made.size(), before);
  EXPECT_EQ(table->viewAt(0, 198)->identifier(), "b");
}

TEST_F(TableViewTest, ClicksAskBeforeSelectingAndARefusalKeepsTheSelection) {
  rows->heights = {20, 20, 20};
  table->reloadData();
  window->updateIfNeeded();
  // Window y = 100 - table y (the table is flipped and fills the window).
  auto clickRow = [&](int row) { click(window, {10, 100 - (20.0 * row + 10)}); };

  clickRow(1);
  EXPECT_EQ(table->selectedRow(), 1);
  EXPECT_EQ(table->clickedRow(), 1);
  // Stops the test here if nothing was asked, as the next line reads the first entry.
  ASSERT_EQ(rows->asked.size(), 1u);
  EXPECT_EQ(rows->asked[0], (std::pair{1, 1})) << "the clicked row is known while the delegate answers";
  EXPECT_EQ(rows->changes, (std::vector<int>{1}));

  rows->refuse = [](int row) { return row == 2; };
  clickRow(2);
  // The clicked row follows the click even when the selection does not.
  EXPECT_EQ(table->clickedRow(), 2);
  EXPECT_EQ(table->selectedRow(), 1) << "refused";
  clickRow(1);
  EXPECT_EQ(rows->changes, (std::vector<int>{1})) << "the same row again changes nothing";

  // Below the rows: nothing to ask, the selection clears.
  click(window, {10, 5});
  // Window y 5 is table y 95, past the rows' end at 60.
  EXPECT_EQ(table->clickedRow(), -1);
  EXPECT_EQ(table->selectedRow(), -1);
  EXPECT_EQ(rows->changes, (std::vector<int>{1, -1}));
  // The clicks on rows 1, 2 and 1 each asked, even the one on the row already selected; the click
  // below the rows did not.
  EXPECT_EQ(rows->asked.size(), 3u);

  // Selection by code tells the delegate but asks nobody; a reload keeps
  // an index that still exists and drops one that does not.
  table->selectRow(2);
  EXPECT_EQ(rows->changes.back(), 2);
  EXPECT_EQ(rows->asked.size(), 3u);
  table->reloadData();
  EXPECT_EQ(table->selectedRow(), 2);
  rows->heights = {20};
  table->reloadData();
  EXPECT_EQ(table->selectedRow(), -1);
}

TEST_F(TableViewTest, ColumnsShareTheWidthByTheirAutoresizingStyle) {
  auto free = make<TableView>(Rect{0, 0, 300, 60});
  auto a = make<TableColumn>("a");
  auto b = make<TableColumn>("b");
  a->setWidth(50);
  b->setWidth(50);
  free->addTableColumn(a);
  free->addTableColumn(b);
  rows->heights = {30};
  free->setDataSource(rows);
  free->setDelegate(rows);
  free->reloadData();
  EXPECT_EQ(free->shownWidthOfColumn(0), 50);
  // The table is 300 wide and the first column keeps its 50, which leaves 250.
  EXPECT_EQ(free->shownWidthOfColumn(1), 250) << "the last column takes what is left";
  EXPECT_EQ(b->width(), 50) << "what the column asks for stays";
  EXPECT_EQ(free->viewAt(1, 0)->frame(), (Rect{50, 0, 250, 30}));
  EXPECT_EQ(free->columnAtPoint({60, 10}), 1);

  a->setWidth(100);
  free->setColumnAutoresizingStyle(TableColumnAutoresizingStyle::uniform);
  // This table is in no window, so the test runs the layout pass itself before reading frames.
  free->layoutSubtreeIfNeeded();
  // The columns ask for 100 and 50 of 300, so the spare 150 is split into 75 each, giving 175 and
  // 125.
  EXPECT_EQ(free->viewAt(0, 0)->frame(), (Rect{0, 0, 175, 30})) << "both columns grow by 75";
  EXPECT_EQ(free->viewAt(1, 0)->frame(), (Rect{175, 0, 125, 30}));
}

}  // namespace
}  // namespace vessora::appkit
