#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora::appkit {

class TableView;

// One column of a table: an identifier its delegate recognises and the
// width it asks for; the table shows it wider or narrower so that its
// columns fill it (see `rectOfColumn`).
class TableColumn : public Object {
 public:
  explicit TableColumn(std::string identifier) : identifier_(std::move(identifier)) {}

  const std::string& identifier() const { return identifier_; }
  double width() const { return width_; }
  void setWidth(double width);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

 private:
  friend class TableView;
  std::string identifier_;
  double width_ = 100;
  bool editable_ = true;
  std::weak_ptr<TableView> table_;
};

using TableColumnPtr = std::shared_ptr<TableColumn>;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfRows(TableView&) = 0;
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // A new view for one cell; null leaves the cell empty.
  virtual ViewPtr viewFor(TableView&, const TableColumnPtr&, int /*row*/) { return nullptr; }
  virtual double heightOfRow(TableView& table, int row);
  // Asked for a row the user clicks; false keeps the selection as it is.
  virtual bool shouldSelectRow(TableView&, int /*row*/) { return true; }
  virtual void selectionDidChange(TableView&) {}
};

enum class TableSelectionHighlightStyle { regular, none };
enum class TableRowSizeStyle { defaultSize, custom, small, medium, large };
enum class TableStyle { automatic, fullWidth, inset, sourceList, plain };
// How the table shares out the difference between its width and the
// widths its columns ask for: all columns alike, or the last one alone.
enum class TableColumnAutoresizingStyle { uniform, lastColumnOnly };

// Rows of cells under columns, made from a data source and a delegate
// (both held weakly). The table is flipped: row 0 is at the top, and rows
// follow each other without gaps. `reloadData` asks for the row count and
// each row's height; cell views are asked for only while their row is
// visible (inside a clip view: the clip's bounds; otherwise every row), so
// a long list costs what its visible part costs. A row that scrolls out of
// sight gives its cells back: those with an identifier wait for
// `makeView` to hand them out again, the others are dropped. The waiting
// cells of all identifiers share one small budget (`idleCellsKept`), so a
// list of several cell kinds holds about a screenful of cells, not one per
// kind: a request that finds no cell of its kind first lets idle cells of
// other kinds go, the longest waiting first. Cells fill
// their column's part of the row. Inside a clip view the table takes the
// clip's width and at least its height. A click on a
// row records the clicked row, asks the delegate whether the row may be
// selected and selects it; a click below the rows clears the selection.
// One row at most is selected. Main thread only.
class TableView : public View {
 public:
  explicit TableView(Rect frame = {}) : View(frame) {}

  bool isFlipped() const override { return true; }

  // Columns.
  const std::vector<TableColumnPtr>& tableColumns() const { return columns_; }
  int numberOfColumns() const { return static_cast<int>(columns_.size()); }
  void addTableColumn(const TableColumnPtr& column);
  void removeTableColumn(const TableColumnPtr& column);
  TableColumnAutoresizingStyle columnAutoresizingStyle() const { return columnStyle_; }
  void setColumnAutoresizingStyle(TableColumnAutoresizingStyle style);
  // The width a column is shown with.
  double shownWidthOfColumn(int column) const;

  // Content.
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
  virtual void reloadData();
  int numberOfRows() const { return static_cast<int>(rows_.size()); }
  // The height of rows whose delegate does not say otherwise.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  // The rows in sight, whose cells are shown: the first and the one past
  // the last.
  std::pair<int, int> rowsInSight() const {
    return {static_cast<int>(shownFirst_), static_cast<int>(shownPast_)};
  }
  // The view shown in a cell, or null (also while its row is out of sight).
  ViewPtr viewAt(int column, int row) const;
  // A cell view given back with that identifier, for the delegate to show
  // again; null when none is waiting.
  ViewPtr makeView(const std::string& identifier);
  // Cells given back and not handed out again, of every identifier.
  int idleCellCount() const { return static_cast<int>(idle_.size()); }
  static constexpr int idleCellsKept = 4;

  // Geometry, in the table's own coordinates.
  Rect rectOfRow(int row) const;
  Rect rectOfColumn(int column) const;
  virtual Rect frameOfCell(int column, int row) const;
  // -1 where there is no row (column).
  int rowAtPoint(Point point) const;
  int columnAtPoint(Point point) const;

  // Selection.
  int selectedRow() const { return selectedRow_; }
  // Selection by code: nobody is asked, the delegate hears of a change.
  void selectRow(int row);
  void deselectAll() { selectRow(-1); }
  // The row and column of the last click on the table; -1 when it missed.
  int clickedRow() const { return clickedRow_; }
  int clickedColumn() const { return clickedColumn_; }

  // Appearance.
  std::optional<quartz::Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<quartz::Color> color);
  TableSelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle_; }
  void setSelectionHighlightStyle(TableSelectionHighlightStyle style);
  // Kept for the screens that choose them: rows here are always as high as
  // the delegate says and span the full width, and no header row is shown,
  // so these change nothing on screen.
  TableRowSizeStyle rowSizeStyle() const { return rowSizeStyle_; }
  void setRowSizeStyle(TableRowSizeStyle style) { rowSizeStyle_ = style; }
  TableStyle style() const { return style_; }
  void setStyle(TableStyle style) { style_ = style; }
  bool allowsColumnResizing() const { return allowsColumnResizing_; }
  void setAllowsColumnResizing(bool allows) { allowsColumnResizing_ = allows; }
  ViewPtr headerView() const { return headerView_; }
  void setHeaderView(ViewPtr view) { headerView_ = std::move(view); }
  ViewPtr cornerView() const { return cornerView_; }
  void setCornerView(ViewPtr view) { cornerView_ = std::move(view); }

  void layout() override;
  void mouseDown(const Event& event) override;
  void draw(quartz::GraphicsContext& context, Rect dirtyRect) override;

 protected:
  void setUp() override;

  // Where the rows come from; an outline view answers from its items.
  virtual int loadNumberOfRows();
  virtual ViewPtr loadView(const TableColumnPtr& column, int row);
  virtual double loadHeightOfRow(int row);
  virtual bool shouldSelect(int row);
  virtual void notifySelectionChanged();
  // A click the table uses up before selection is considered (an outline
  // view's disclosure triangle); `point` is in the table's coordinates.
  virtual bool handleClick(Point /*point*/, int /*row*/) { return false; }

  // After the set of rows changed: new row i keeps the cells, height and
  // selection of old row `previous[i]`, or is loaded afresh for -1; the
  // cells of old rows left out go away.
  void remapRows(const std::vector<int>& previous);
  // `count` new rows before row `at`, loaded afresh; the others keep
  // their cells, heights and selection. Costs what the new rows cost, not
  // what the table holds.
  void insertRows(int at, int count);
  // Rows `at` to `at + count - 1` go with their cells; a selection among
  // them is dropped without a word, as a reload drops it.
  void removeRows(int at, int count);
  // Asks again for one row's height and cells.
  void reloadRow(int row);

 private:
  // Plain values, so that rows inserted or removed before many others move
  // them as bytes; a row in sight names its cells' slot.
  struct Row {
    double height = 0;
    double y = 0;
    int slot = -1;
  };

  void loadRow(int index);
  void showRow(int index);
  void giveBackCells(Row& row);
  // Lets the longest-waiting idle cells go until at most `kept` wait.
  void dropIdleCells(size_t kept);
  // Sizes the table and its columns and places every cell.
  void tile();
  double contentHeight() const;
  void setSelection(int row, bool notify);

  std::vector<TableColumnPtr> columns_;
  TableColumnAutoresizingStyle columnStyle_ = TableColumnAutoresizingStyle::lastColumnOnly;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::vector<Row> rows_;
  // The cells of rows in sight, one slot per row, and the slots free.
  std::vector<std::vector<ViewPtr>> slots_;
  std::vector<int> freeSlots_;
  // Rows outside [shownFirst_, shownPast_) hold no cells, so a tile looks
  // only at those and at the rows in sight.
  size_t shownFirst_ = 0;
  size_t shownPast_ = 0;
  // Rows from here on may have moved since the last tile.
  size_t firstMoved_ = 0;
  // Oldest first.
  std::vector<ViewPtr> idle_;
  double rowHeight_ = 24;
  // The width the rows' heights were asked at.
  double heightsWidth_ = -1;
  int selectedRow_ = -1;
  int clickedRow_ = -1;
  int clickedColumn_ = -1;
  std::optional<quartz::Color> backgroundColor_ = quartz::Color::white();
  TableSelectionHighlightStyle highlightStyle_ = TableSelectionHighlightStyle::regular;
  TableRowSizeStyle rowSizeStyle_ = TableRowSizeStyle::defaultSize;
  TableStyle style_ = TableStyle::automatic;
  bool allowsColumnResizing_ = true;
  ViewPtr headerView_;
  ViewPtr cornerView_;
};

}  // namespace vessora::appkit
