/*
 * Shows rows of cells from a data source and a delegate, keeping cells only for the rows in sight.
 * Each row holds its height, its y and the index of a slot with one cell per column, or -1 when it
 * has none. Changes to the rows first put the row list, the selection and the shown range in
 * order, then ask for heights, and end in tile(), which positions rows, takes cells back from
 * those that left sight and fills those that came in. Returned cells with an identifier wait in an
 * idle list, from which the delegate draws through makeView.
 */
#include "platform/appkit/table_view.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "platform/appkit/event.h"
#include "platform/appkit/scroll_view.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/graphics_context.h"

namespace vessora::appkit {

namespace {
const quartz::Color selectionColor = quartz::Color::rgb255(0, 100, 225);
}  // namespace

void TableColumn::setWidth(double width) {
  width_ = std::max(0.0, width);
  if (auto table = table_.lock()) table->setNeedsLayout(true);
}


double TableViewDelegate::heightOfRow(TableView& table, int) { return table.rowHeight(); }

void TableView::setUp() {
  VESSORA_ASSERT_MAIN_QUEUE();
  View::setUp();
  layer()->setBackgroundColor(backgroundColor_);
  // A table made in code comes with a header until the screen drops it.
  headerView_ = make<View>(Rect{0, 0, 0, 23});
}

void TableView::addTableColumn(const TableColumnPtr& column) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!column || std::find(columns_.begin(), columns_.end(), column) != columns_.end()) return;
  column->table_ = sharedAs<TableView>();
  columns_.push_back(column);
  // Shown rows are made again with a cell for the new column.
  for (Row& row : rows_) giveBackCells(row);
  tile();
}

// Shown rows keep their other cells. The cell is cut from each slot at the column's index, so
// slots and columns stay in step, and it does not go to the idle list.
void TableView::removeTableColumn(const TableColumnPtr& column) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto it = std::find(columns_.begin(), columns_.end(), column);
  if (it == columns_.end()) return;
  const auto index = it - columns_.begin();
  for (const Row& row : rows_) {
    if (row.slot < 0) continue;
    auto& cells = slots_[static_cast<size_t>(row.slot)];
    if (auto cell = cells[static_cast<size_t>(index)]) cell->removeFromSuperview();
    cells.erase(cells.begin() + index);
  }
  column->table_.reset();
  columns_.erase(it);
  tile();
}

void TableView::setColumnAutoresizingStyle(TableColumnAutoresizingStyle style) {
  VESSORA_ASSERT_MAIN_QUEUE();
  columnStyle_ = style;
  setNeedsLayout(true);
}

// Null also for a valid row that is out of sight, as such a row has no slot.
ViewPtr TableView::viewAt(int column, int row) const {
  if (row < 0 || row >= numberOfRows() || column < 0 || column >= numberOfColumns()) return nullptr;
  const Row& r = rows_[static_cast<size_t>(row)];
  return r.slot < 0 ? nullptr : slots_[static_cast<size_t>(r.slot)][static_cast<size_t>(column)];
}

ViewPtr TableView::makeView(const std::string& identifier) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Searched from the back, so the cell given back last is the first to be used again.
  auto waiting = std::find_if(idle_.rbegin(), idle_.rend(),
                              [&](const ViewPtr& cell) { return cell->identifier() == identifier; });
  if (waiting == idle_.rend()) {
    // The delegate makes a new cell now; idle ones of other kinds beyond
    // the budget would only add to the cells held.
    dropIdleCells(idleCellsKept);
    return nullptr;
  }
  ViewPtr view = std::move(*waiting);
  // The base of a reverse iterator lies one past its element, so it is advanced once before the
  // conversion to erase the cell just taken.
  idle_.erase(std::next(waiting).base());
  return view;
}

void TableView::dropIdleCells(size_t kept) {
  // The oldest cells are at the front and go first: with 5 waiting and 3 kept, the first 2 are
  // dropped.
  if (idle_.size() > kept) idle_.erase(idle_.begin(), idle_.end() - static_cast<std::ptrdiff_t>(kept));
}

int TableView::loadNumberOfRows() {
  auto source = dataSource();
  return source ? std::max(0, source->numberOfRows(*this)) : 0;
}

ViewPtr TableView::loadView(const TableColumnPtr& column, int row) {
  auto d = delegate();
  return d ? d->viewFor(*this, column, row) : nullptr;
}

double TableView::loadHeightOfRow(int row) {
  auto d = delegate();
  return d ? d->heightOfRow(*this, row) : rowHeight_;
}

bool TableView::shouldSelect(int row) {
  auto d = delegate();
  return !d || d->shouldSelectRow(*this, row);
}

void TableView::notifySelectionChanged() {
  if (auto d = delegate()) d->selectionDidChange(*this);
}

// Marks every row as new, so all heights and shown cells are asked for again. The remap clears the
// selection, as no old row is carried over, so the index is put back afterwards; the delegate
// hears of neither step.
void TableView::reloadData() {
  VESSORA_ASSERT_MAIN_QUEUE();
  const int kept = selectedRow_;
  remapRows(std::vector<int>(static_cast<size_t>(loadNumberOfRows()), -1));
  // The selection stays on its index while that row still exists.
  if (kept >= 0 && kept < numberOfRows()) selectedRow_ = kept;
}

// `previous` names, for each new row, the old row it comes from, or -1 for a new one. With {2, -1,
// 0} over three old rows, old row 2 comes first with its cells, row 1 is loaded, old row 0 comes
// last and old row 1 gives its cells back. A selection on old row 0 moves to 2; one on old row 1
// is cleared without a notification.
void TableView::remapRows(const std::vector<int>& previous) {
  std::vector<Row> old = std::move(rows_);
  rows_.assign(previous.size(), Row{});
  std::vector<bool> carried(old.size(), false);
  std::vector<size_t> fresh;
  int selected = -1;
  for (size_t i = 0; i < previous.size(); ++i) {
    const int from = previous[i];
    // An old row moves once; a second claim on it loads a new row.
    if (from < 0 || from >= static_cast<int>(old.size()) || carried[static_cast<size_t>(from)]) {
      fresh.push_back(i);
      continue;
    }
    carried[static_cast<size_t>(from)] = true;
    rows_[i] = std::move(old[static_cast<size_t>(from)]);
    if (from == selectedRow_) selected = static_cast<int>(i);
  }
  for (size_t i = 0; i < old.size(); ++i) {
    if (!carried[i]) giveBackCells(old[i]);
  }
  // Starts from an empty range and widens it over the rows that carried cells along. Rows without
  // cells may lie inside it, which giveBackCells passes over.
  shownFirst_ = rows_.size();
  shownPast_ = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].slot < 0) continue;
    shownFirst_ = std::min(shownFirst_, i);
    shownPast_ = i + 1;
  }
  firstMoved_ = 0;
  selectedRow_ = selected;
  // Rows are asked for only once every row is in place, so a delegate that
  // looks at other rows sees the new arrangement.
  for (size_t i : fresh) loadRow(static_cast<int>(i));
  tile();
  setNeedsDisplay(true);
}

void TableView::insertRows(int at, int count) {
  // An index equal to the number of rows appends.
  at = std::clamp(at, 0, numberOfRows());
  if (count <= 0) return;
  const auto first = static_cast<size_t>(at);
  const auto added = static_cast<size_t>(count);
  rows_.insert(rows_.begin() + at, added, Row{});
  if (selectedRow_ >= at) selectedRow_ += count;
  // Keeps the shown range on the same rows. With 3 to 7 shown, the end not included, two rows
  // inserted at 1 give 5 to 9; inserted at 5 they fall inside and give 3 to 9.
  if (shownFirst_ >= first) {
    shownFirst_ += added;
    shownPast_ += added;
  } else if (shownPast_ > first) {
    shownPast_ += added;
  }
  // Rows from this index on have an outdated y until tile() runs; the smallest index wins when
  // several changes come together.
  firstMoved_ = std::min(firstMoved_, first);
  // Rows are asked for only once every row is in place, as in a remap.
  for (int r = at; r < at + count; ++r) loadRow(r);
  tile();
  setNeedsDisplay(true);
}

void TableView::removeRows(int at, int count) {
  at = std::clamp(at, 0, numberOfRows());
  count = std::clamp(count, 0, numberOfRows() - at);
  if (count == 0) return;
  const auto first = static_cast<size_t>(at);
  const auto past = first + static_cast<size_t>(count);
  // Only rows in the shown range can hold cells. They are given back before the erase, which would
  // otherwise lose the slot numbers and leave the cells in the table.
  for (size_t r = std::max(first, shownFirst_); r < std::min(past, shownPast_); ++r) giveBackCells(rows_[r]);
  rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
  // A selection below the removed rows moves up with its row; one among them is cleared, without
  // telling the delegate.
  if (selectedRow_ >= at + count) {
    selectedRow_ -= count;
  } else if (selectedRow_ >= at) {
    selectedRow_ = -1;
  }
  // Bounds inside the removed run fall to its start, later ones move up by the count. Removing 2
  // rows at 2 turns a shown range of 3 to 7 into 2 to 5.
  const auto moved = [&](size_t r) { return r <= first ? r : std::max(first, r - static_cast<size_t>(count)); };
  shownFirst_ = moved(shownFirst_);
  shownPast_ = moved(shownPast_);
  firstMoved_ = std::min(firstMoved_, first);
  tile();
  setNeedsDisplay(true);
}

// The row loses its cells here and gets new ones in tile() if it is in sight. Its height may
// differ, so the rows after it are positioned again.
void TableView::reloadRow(int row) {
  if (row < 0 || row >= numberOfRows()) return;
  loadRow(row);
  firstMoved_ = std::min(firstMoved_, static_cast<size_t>(row));
  tile();
}

void TableView::giveBackCells(Row& row) {
  if (row.slot < 0) return;
  // The row lets go of its slot before the cells are handled, and the slot's list is left empty
  // for the next row that takes it.
  const int slot = std::exchange(row.slot, -1);
  freeSlots_.push_back(slot);
  for (auto& cell : std::exchange(slots_[static_cast<size_t>(slot)], {})) {
    if (!cell) continue;
    cell->removeFromSuperview();
    // A cell without an identifier could not be found by makeView, so it is let go.
    if (!cell->identifier().empty()) idle_.push_back(std::move(cell));
  }
}

// Asks for the height alone; cells wait until showRow, so rows out of sight cost no views.
void TableView::loadRow(int index) {
  Row& row = rows_[static_cast<size_t>(index)];
  giveBackCells(row);
  row.height = std::max(0.0, loadHeightOfRow(index));
}

void TableView::showRow(int index) {
  Row& row = rows_[static_cast<size_t>(index)];
  // A row that has its slot keeps its cells, so repeated tiling does not ask the delegate again.
  if (row.slot >= 0 || columns_.empty()) return;
  if (freeSlots_.empty()) {
    row.slot = static_cast<int>(slots_.size());
    slots_.emplace_back();
  } else {
    row.slot = freeSlots_.back();
    freeSlots_.pop_back();
  }
  const auto slot = static_cast<size_t>(row.slot);
  // Sized before the delegate is asked, so that viewAt finds null for a cell still to come instead
  // of reading past the end.
  slots_[slot].assign(columns_.size(), nullptr);
  for (size_t c = 0; c < columns_.size(); ++c) {
    ViewPtr cell = loadView(columns_[c], index);
    // The delegate may have answered with a cell it took from another row.
    if (cell) addSubview(cell);
    slots_[slot][c] = std::move(cell);
  }
}

double TableView::contentHeight() const { return rows_.empty() ? 0 : rows_.back().y + rows_.back().height; }

// Runs in a fixed order: heights if the width changed, then positions, then the table's own size,
// then the visible run, and cells last. Each step uses the results of those before it.
void TableView::tile() {
  auto clip = std::dynamic_pointer_cast<ClipView>(superview());
  // A row's height may follow the width its text wraps at: a new width
  // asks for every height again.
  const double width = clip ? clip->bounds().size.width : bounds().size.width;
  if (width != heightsWidth_) {
    heightsWidth_ = width;
    // The delegate measures at the table's own width.
    if (clip) setFrameSize({width, bounds().size.height});
    // Heights from another width are of no use, so rows out of sight are measured too; the total
    // height and each later y depend on them.
    for (int r = 0; r < numberOfRows(); ++r) rows_[static_cast<size_t>(r)].height = std::max(0.0, loadHeightOfRow(r));
    firstMoved_ = 0;
  }
  if (firstMoved_ < rows_.size()) {
    // Goes on from the row above the first outdated one. With heights 20, 30 and 10 the rows start
    // at 0, 20 and 50; if row 1 grows to 40, only the rows from it on are done again and row 2
    // moves to 60.
    double y = firstMoved_ == 0 ? 0 : rows_[firstMoved_ - 1].y + rows_[firstMoved_ - 1].height;
    for (auto row = rows_.begin() + static_cast<std::ptrdiff_t>(firstMoved_); row != rows_.end(); ++row) {
      row->y = y;
      y += row->height;
    }
  }
  firstMoved_ = rows_.size();
  Rect visible = bounds();
  if (clip) {
    const Size size = clip->bounds().size;
    // At least as tall as the clip, so a click below the last row still reaches the table and
    // clears the selection.
    setFrameSize({size.width, std::max(contentHeight(), size.height)});
    // Read after the resize, since the clip view may move its scroll position to stay inside the
    // new frame.
    visible = clip->bounds();
  }
  // Rows are sorted by y, so the shown ones are one run found by halving.
  auto firstShown = std::partition_point(rows_.begin(), rows_.end(),
                                         [&](const Row& row) { return row.y + row.height <= visible.minY(); });
  auto pastShown = std::partition_point(firstShown, rows_.end(),
                                        [&](const Row& row) { return row.y < visible.maxY(); });
  const auto first = static_cast<size_t>(firstShown - rows_.begin());
  const auto past = static_cast<size_t>(pastShown - rows_.begin());
  // Rows that left sight give their cells back before new rows are filled, so the delegate can use
  // those same cells at once.
  for (size_t r = shownFirst_; r < std::min(shownPast_, rows_.size()); ++r) {
    if (r < first || r >= past) giveBackCells(rows_[r]);
  }
  shownFirst_ = first;
  shownPast_ = past;
  for (size_t r = first; r < past; ++r) {
    showRow(static_cast<int>(r));
    if (rows_[r].slot < 0) continue;
    const auto& cells = slots_[static_cast<size_t>(rows_[r].slot)];
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      // Set for rows that were already shown as well, as their y or the column widths may have
      // changed.
      if (const auto& cell = cells[static_cast<size_t>(c)]) cell->setFrame(frameOfCell(c, static_cast<int>(r)));
    }
  }
  // Every row in sight has its cells now; what still waits beyond the
  // budget would wait for rows that are not there.
  dropIdleCells(idleCellsKept);
}

void TableView::layout() {
  VESSORA_ASSERT_MAIN_QUEUE();
  View::layout();
  tile();
}

Rect TableView::rectOfRow(int row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  const Row& r = rows_[static_cast<size_t>(row)];
  return {0, r.y, bounds().width(), r.height};
}

// The difference between the table's width and the sum of the columns goes to all columns alike,
// or to the last one alone. Columns of 50 and 100 in a table 210 wide leave 60, giving 80 and 130
// in the uniform style and 50 and 160 otherwise. A table too narrow gives a negative difference,
// and no column shrinks below 0.
double TableView::shownWidthOfColumn(int column) const {
  if (column < 0 || column >= numberOfColumns()) return 0;
  const double asked = columns_[static_cast<size_t>(column)]->width();
  const double total = std::accumulate(columns_.begin(), columns_.end(), 0.0,
                                       [](double sum, const TableColumnPtr& c) { return sum + c->width(); });
  const double delta = bounds().width() - total;
  if (columnStyle_ == TableColumnAutoresizingStyle::uniform) {
    return std::max(0.0, asked + delta / static_cast<double>(columns_.size()));
  }
  return column == numberOfColumns() - 1 ? std::max(0.0, asked + delta) : asked;
}

Rect TableView::rectOfColumn(int column) const {
  if (column < 0 || column >= numberOfColumns()) return {};
  double x = 0;
  for (int c = 0; c < column; ++c) x += shownWidthOfColumn(c);
  return {x, 0, shownWidthOfColumn(column), std::max(bounds().height(), contentHeight())};
}

Rect TableView::frameOfCell(int column, int row) const {
  const Rect c = rectOfColumn(column);
  const Rect r = rectOfRow(row);
  return {c.minX(), r.minY(), c.width(), r.height()};
}

// A row holds its top edge but not its bottom one: with rows of 20, y 20 belongs to row 1. Points
// beside, above or below the rows give -1.
int TableView::rowAtPoint(Point point) const {
  if (point.x < 0 || point.x >= bounds().width()) return -1;
  // Rows are sorted by y; rows without height hold no point.
  auto row = std::partition_point(rows_.begin(), rows_.end(), [&](const Row& r) { return r.y + r.height <= point.y; });
  if (row == rows_.end() || point.y < row->y) return -1;
  return static_cast<int>(row - rows_.begin());
}

int TableView::columnAtPoint(Point point) const {
  for (int c = 0; c < numberOfColumns(); ++c) {
    const Rect rect = rectOfColumn(c);
    if (point.x >= rect.minX() && point.x < rect.maxX()) return c;
  }
  return -1;
}

// Any index outside the rows clears the selection. The delegate is not asked for permission here,
// unlike for a click.
void TableView::selectRow(int row) {
  VESSORA_ASSERT_MAIN_QUEUE();
  setSelection(row >= 0 && row < numberOfRows() ? row : -1, true);
}

void TableView::setSelection(int row, bool notify) {
  // Selecting the same row again neither redraws nor notifies.
  if (row == selectedRow_) return;
  selectedRow_ = row;
  setNeedsDisplay(true);
  if (notify) notifySelectionChanged();
}

void TableView::mouseDown(const Event& event) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The delegate may drop the last reference to the table while it answers.
  auto self = sharedAs<TableView>();
  const Point p = convertPointFromView(event.locationInWindow, nullptr);
  // The clicked row and column are stored before the delegate is called, so it can read them while
  // it answers.
  clickedRow_ = rowAtPoint(p);
  clickedColumn_ = clickedRow_ < 0 ? -1 : columnAtPoint(p);
  const int row = clickedRow_;
  if (row < 0) {
    setSelection(-1, true);
    return;
  }
  // A click that handleClick takes leaves the selection alone, and shouldSelect is then not asked.
  if (handleClick(p, row) || !shouldSelect(row)) return;
  // Answering may have changed the rows.
  if (row < numberOfRows()) setSelection(row, true);
}

void TableView::setBackgroundColor(std::optional<quartz::Color> color) {
  VESSORA_ASSERT_MAIN_QUEUE();
  backgroundColor_ = color;
  layer()->setBackgroundColor(color);
}

void TableView::setSelectionHighlightStyle(TableSelectionHighlightStyle style) {
  VESSORA_ASSERT_MAIN_QUEUE();
  highlightStyle_ = style;
  setNeedsDisplay(true);
}

// Paints the highlight in the table's own drawing, which lies beneath the cells because they are
// subviews.
void TableView::draw(quartz::GraphicsContext& context, Rect) {
  if (selectedRow_ < 0 || highlightStyle_ == TableSelectionHighlightStyle::none) return;
  context.setFillColor(selectionColor);
  context.fillRect(rectOfRow(selectedRow_));
}

}  // namespace vessora::appkit
