/*
 * Flattens the open part of a data source's tree into table rows and keeps both in step. nodes_
 * has one entry per visible row, a parent directly before its subtree, and expanded_ lists the
 * open items. A full reload walks the tree again, while expanding or collapsing splices only the
 * rows under one item. In each case nodes_ changes before the table is told, because the row hooks
 * answer from it.
 */
#include "platform/appkit/outline_view.h"

#include <algorithm>

namespace vessora::appkit {

double OutlineViewDelegate::heightOfRowByItem(OutlineView& outline, const OutlineItem&) {
  return outline.rowHeight();
}

// Appends the children of parent to out, each open child followed at once by its own subtree. Open
// items met on the way go into reached. The data source is used unchecked, so callers make sure
// there is one.
void OutlineView::collect(const OutlineItem& parent, int level, std::vector<Node>& out,
                          std::vector<OutlineItem>& reached) {
  auto source = dataSource();
  auto d = delegate();
  const int count = source->numberOfChildren(*this, parent);
  for (int i = 0; i < count; ++i) {
    OutlineItem item = source->child(*this, i, parent);
    const bool expandable = source->isItemExpandable(*this, item);
    out.push_back({item, parent.get(), level, expandable,
                   expandable && (!d || d->shouldShowOutlineCellForItem(*this, item))});
    // An open item that is no longer expandable is not added to reached, so the next full reload
    // forgets it.
    if (expandable && isItemExpanded(item)) {
      reached.push_back(item);
      collect(item, level + 1, out, reached);
    }
  }
}

std::vector<OutlineView::Node> OutlineView::readTree() {
  std::vector<Node> nodes;
  // Gathered apart from expanded_, which the walk still consults through isItemExpanded.
  std::vector<OutlineItem> reached;
  // Without a data source both lists stay empty: no rows are shown and every open item is
  // forgotten.
  if (dataSource()) collect(nullptr, 0, nodes, reached);
  // Items that left the tree are forgotten, so that they cannot come back
  // expanded as somebody else's.
  expanded_ = std::move(reached);
  return nodes;
}

void OutlineView::reloadData() {
  nodes_ = readTree();
  TableView::reloadData();
}

void OutlineView::reloadItem(const OutlineItem& item) { reloadRow(rowForItem(item)); }

void OutlineView::expandItem(const OutlineItem& item) {
  auto source = dataSource();
  if (!item || !source || isItemExpanded(item) || !source->isItemExpandable(*this, item)) return;
  // An item out of sight opens with its parents, which forget it as they
  // close; so only a shown one is marked open.
  const int row = rowForItem(item);
  if (row < 0) return;
  expanded_.push_back(item);
  // Only the item's own children are asked for: the other rows stay as
  // they are, so opening an item costs what it shows.
  std::vector<Node> children;
  // Filled by collect but not used here: whatever it gathers is already in expanded_.
  std::vector<OutlineItem> reached;
  collect(item, nodes_[static_cast<size_t>(row)].level + 1, children, reached);
  const auto inserted = static_cast<int>(children.size());
  // With rows a, b, c and a opened on two children, the children take rows 1 and 2 and b moves
  // from 1 to 3.
  nodes_.insert(nodes_.begin() + row + 1, std::make_move_iterator(children.begin()),
                std::make_move_iterator(children.end()));
  insertRows(row + 1, inserted);
}

void OutlineView::collapseItem(const OutlineItem& item) {
  auto it = std::find(expanded_.begin(), expanded_.end(), item);
  if (!item || it == expanded_.end()) return;
  // Done before the row lookup, so an item that is marked open but has no row is closed too.
  expanded_.erase(it);
  const int row = rowForItem(item);
  if (row < 0) return;
  // The rows under the item go, and open items among them are forgotten.
  const auto first = nodes_.begin() + row + 1;
  const int level = nodes_[static_cast<size_t>(row)].level;
  // The subtree ends at the first later row that is no deeper. For levels 0, 1, 2, 0 and row 0,
  // past is index 3 and two rows go.
  const auto past = std::find_if(first, nodes_.end(), [&](const Node& node) { return node.level <= level; });
  // Must run before the nodes are erased, since it looks for the open items in the range about to
  // go.
  std::erase_if(expanded_, [&](const OutlineItem& open) {
    return std::any_of(first, past, [&](const Node& node) { return node.item == open; });
  });
  // Counted before the erase, which invalidates both iterators.
  const auto removed = static_cast<int>(past - first);
  nodes_.erase(first, past);
  removeRows(row + 1, removed);
}

bool OutlineView::isItemExpanded(const OutlineItem& item) const {
  return item && std::find(expanded_.begin(), expanded_.end(), item) != expanded_.end();
}

// The reference points into nodes_, so it holds only until the rows next change. Rows out of range
// share one static null item.
const OutlineItem& OutlineView::shownItem(int row) const {
  static const OutlineItem none;
  return row >= 0 && row < static_cast<int>(nodes_.size()) ? nodes_[static_cast<size_t>(row)].item : none;
}

OutlineItem OutlineView::itemAtRow(int row) const {
  return row >= 0 && row < static_cast<int>(nodes_.size()) ? nodes_[static_cast<size_t>(row)].item : nullptr;
}

int OutlineView::rowForItem(const OutlineItem& item) const {
  if (!item) return -1;
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.item == item; });
  return it == nodes_.end() ? -1 : static_cast<int>(it - nodes_.begin());
}

OutlineItem OutlineView::parentForItem(const OutlineItem& item) const {
  const int row = rowForItem(item);
  Object* parent = row < 0 ? nullptr : nodes_[static_cast<size_t>(row)].parent;
  return parent ? parent->shared_from_this() : nullptr;
}

int OutlineView::levelForRow(int row) const {
  return row >= 0 && row < static_cast<int>(nodes_.size()) ? nodes_[static_cast<size_t>(row)].level : -1;
}

void OutlineView::setIndentationPerLevel(double indentation) {
  indentation_ = std::max(0.0, indentation);
  setNeedsLayout(true);
}

TableColumnPtr OutlineView::outlineTableColumn() const {
  // Held weakly: if the chosen column is gone, the first column takes over, and without columns
  // the result is null.
  if (auto column = outlineColumn_.lock()) return column;
  return tableColumns().empty() ? nullptr : tableColumns().front();
}

void OutlineView::setOutlineTableColumn(TableColumnPtr column) {
  outlineColumn_ = column;
  setNeedsLayout(true);
}

Rect OutlineView::frameOfOutlineCellAtRow(int row) const {
  const auto& columns = tableColumns();
  const auto it = std::find(columns.begin(), columns.end(), outlineTableColumn());
  if (row < 0 || row >= static_cast<int>(nodes_.size()) || it == columns.end()) return {};
  const Node& node = nodes_[static_cast<size_t>(row)];
  // An empty rectangle also has zero width, so frameOfCell reserves no space for a triangle in
  // such a row.
  if (!node.showsDisclosure) return {};
  const Rect cell = TableView::frameOfCell(static_cast<int>(it - columns.begin()), row);
  return {cell.minX() + node.level * indentation_, cell.minY(), disclosureWidth, cell.height()};
}

Rect OutlineView::frameOfCell(int column, int row) const {
  Rect cell = TableView::frameOfCell(column, row);
  const auto& columns = tableColumns();
  if (column < 0 || column >= static_cast<int>(columns.size()) ||
      columns[static_cast<size_t>(column)] != outlineTableColumn()) {
    return cell;
  }
  // The call is virtual, so a subclass that returns an empty rectangle gives that space to the
  // cell. With the default 16 per level, an expandable item at level 1 is indented by 16 + 16 =
  // 32.
  const double indent = levelForRow(row) * indentation_ + frameOfOutlineCellAtRow(row).width();
  const double width = std::max(0.0, cell.width() - indent);
  // The right edge stays put and the left edge follows from the clamped width. A cell 200 wide
  // with indent 32 becomes 168 wide; one 20 wide shrinks to zero width at its right edge.
  return {cell.minX() + cell.width() - width, cell.minY(), width, cell.height()};
}

ViewPtr OutlineView::loadView(const TableColumnPtr& column, int row) {
  auto d = delegate();
  return d ? d->viewFor(*this, column, shownItem(row)) : nullptr;
}

double OutlineView::loadHeightOfRow(int row) {
  auto d = delegate();
  return d ? d->heightOfRowByItem(*this, shownItem(row)) : rowHeight();
}

bool OutlineView::shouldSelect(int row) {
  auto d = delegate();
  return !d || d->shouldSelectItem(*this, itemAtRow(row));
}

void OutlineView::notifySelectionChanged() {
  if (auto d = delegate()) d->selectionDidChange(*this);
}

bool OutlineView::handleClick(Point point, int row) {
  // False leaves the click to the table's usual handling; true means the triangle used it.
  if (!pointInRect(point, frameOfOutlineCellAtRow(row))) return false;
  // Holds its own pointer to the item, so it does not depend on nodes_, which the toggle changes.
  const OutlineItem item = itemAtRow(row);
  if (isItemExpanded(item)) {
    collapseItem(item);
  } else {
    expandItem(item);
  }
  return true;
}

}  // namespace vessora::appkit
