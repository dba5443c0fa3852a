#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/table_view.h"

namespace vessora::appkit {

class OutlineView;

// An item of an outline: any shared object the data source hands out,
// recognised by identity. The null item is the invisible root.
using OutlineItem = std::shared_ptr<Object>;

class OutlineViewDataSource {
 public:
  virtual ~OutlineViewDataSource() = default;
  virtual int numberOfChildren(OutlineView&, const OutlineItem& item) = 0;
  virtual OutlineItem child(OutlineView&, int index, const OutlineItem& item) = 0;
  virtual bool isItemExpandable(OutlineView&, const OutlineItem& item) = 0;
};

class OutlineViewDelegate {
 public:
  virtual ~OutlineViewDelegate() = default;
  // A new view for the item's cell in `column`; null leaves it empty.
  virtual ViewPtr viewFor(OutlineView&, const TableColumnPtr&, const OutlineItem&) { return nullptr; }
  virtual double heightOfRowByItem(OutlineView& outline, const OutlineItem& item);
  // Asked for an item the user clicks; false keeps the selection.
  virtual bool shouldSelectItem(OutlineView&, const OutlineItem&) { return true; }
  // Whether an expandable item shows its disclosure triangle.
  virtual bool shouldShowOutlineCellForItem(OutlineView&, const OutlineItem&) { return true; }
  virtual void selectionDidChange(OutlineView&) {}
};

// A table whose rows are the visible items of a tree: the root's children,
// and under each expanded item its children, one level deeper. Expanding
// and collapsing add and remove rows and ask only for the new rows' views;
// `reloadItem` asks again for one item's row; `reloadData` asks for
// everything and keeps items expanded that are still there. In the outline
// column a row's cell is indented by its level and sits after the
// disclosure triangle, which a click opens or closes.
class OutlineView : public TableView {
 public:
  static constexpr double disclosureWidth = 16;

  explicit OutlineView(Rect frame = {}) : TableView(frame) {}

  std::shared_ptr<OutlineViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<OutlineViewDataSource> source) { dataSource_ = std::move(source); }
  std::shared_ptr<OutlineViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<OutlineViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void reloadData() override;
  void reloadItem(const OutlineItem& item);
  void expandItem(const OutlineItem& item);
  void collapseItem(const OutlineItem& item);
  bool isItemExpanded(const OutlineItem& item) const;

  // Null (-1) for a row (an item) that is not shown.
  OutlineItem itemAtRow(int row) const;
  int rowForItem(const OutlineItem& item) const;
  // Null for an item at the top level or not shown.
  OutlineItem parentForItem(const OutlineItem& item) const;
  int levelForRow(int row) const;

  double indentationPerLevel() const { return indentation_; }
  void setIndentationPerLevel(double indentation);
  // Kept only: the triangle always sits at the start of the indented row.
  bool indentationMarkerFollowsCell() const { return markerFollowsCell_; }
  void setIndentationMarkerFollowsCell(bool follows) { markerFollowsCell_ = follows; }
  // The column that holds the tree; the first column unless set.
  TableColumnPtr outlineTableColumn() const;
  void setOutlineTableColumn(TableColumnPtr column);

  // The disclosure triangle of a row; empty where none is shown.
  virtual Rect frameOfOutlineCellAtRow(int row) const;
  Rect frameOfCell(int column, int row) const override;

 protected:
  int loadNumberOfRows() override { return static_cast<int>(nodes_.size()); }
  ViewPtr loadView(const TableColumnPtr& column, int row) override;
  double loadHeightOfRow(int row) override;
  bool shouldSelect(int row) override;
  void notifySelectionChanged() override;
  bool handleClick(Point point, int row) override;

 private:
  struct Node {
    OutlineItem item;
    // Held by its own node, which lives as long as its children's.
    Object* parent = nullptr;
    int level = 0;
    bool expandable = false;
    bool showsDisclosure = false;
  };

  // The item at a row without a copy, for the delegate's questions about
  // every row; null for none.
  const OutlineItem& shownItem(int row) const;
  void collect(const OutlineItem& parent, int level, std::vector<Node>& out, std::vector<OutlineItem>& reached);
  // The visible rows read again from the data source.
  std::vector<Node> readTree();

  std::weak_ptr<OutlineViewDataSource> dataSource_;
  std::weak_ptr<OutlineViewDelegate> delegate_;
  std::vector<Node> nodes_;
  std::vector<OutlineItem> expanded_;
  double indentation_ = 16;
  bool markerFollowsCell_ = true;
  std::weak_ptr<TableColumn> outlineColumn_;
};

}  // namespace vessora::appkit
