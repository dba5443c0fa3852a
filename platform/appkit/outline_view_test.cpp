/*
 * Exercises the outline view on a small tree and checks the rows, the requests for cells, the
 * frames, the memory of open items and the handling of clicks. Each test first calls setUpOutline
 * with the kind of outline it needs, which builds fresh nodes and loads them. One helper object is
 * both data source and delegate and logs the name of each cell it makes, so a test can tell which
 * cells were asked for. The last test runs sequences of steps and compares the outcome with a full
 * reload.
 */
#include "platform/appkit/outline_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/test_support.h"

namespace vessora::appkit {
namespace {

// Derives from Object so that it can serve as an outline item. The view tells nodes apart by
// identity; names are only for reading results, and two nodes may share one.
struct Node : Object {
  explicit Node(std::string name, std::vector<std::shared_ptr<Node>> children = {})
      : name(std::move(name)), children(std::move(children)) {}
  std::string name;
  std::vector<std::shared_ptr<Node>> children;
};
using NodePtr = std::shared_ptr<Node>;

class Label : public View {
 public:
  explicit Label(std::string text) : text(std::move(text)) {}
  // Claims no hit, so a click over a label reaches the outline beneath it.
  std::shared_ptr<View> hitTest(Point) override { return nullptr; }
  std::string text;
};

// A tree of named nodes; parents are 30 high, leaves 20.
class Tree : public OutlineViewDataSource, public OutlineViewDelegate {
 public:
  // The cast is unchecked: the item must be a non-null Node, so callers that may get the null root
  // test for it first.
  static Node& of(const OutlineItem& item) { return static_cast<Node&>(*item); }
  int numberOfChildren(OutlineView&, const OutlineItem& item) override {
    // The null item stands for the invisible root, whose children are the roots.
    return static_cast<int>(item ? of(item).children.size() : roots.size());
  }
  OutlineItem child(OutlineView&, int index, const OutlineItem& item) override {
    return (item ? of(item).children : roots)[static_cast<size_t>(index)];
  }
  bool isItemExpandable(OutlineView&, const OutlineItem& item) override { return !of(item).children.empty(); }
  ViewPtr viewFor(OutlineView&, const TableColumnPtr&, const OutlineItem& item) override {
    // Tests clear this log and then compare it, which shows exactly which cells an operation
    // requested.
    made.push_back(of(item).name);
    return make<Label>(of(item).name);
  }
  double heightOfRowByItem(OutlineView&, const OutlineItem& item) override {
    // Two different heights make a misplaced row show up as a wrong offset.
    return of(item).children.empty() ? 20 : 30;
  }
  // As a list that opens groups on a click and never selects: the clicked
  // row's item is toggled and redrawn.
  bool shouldSelectItem(OutlineView& outline, const OutlineItem&) override {
    if (!togglesOnClick) return true;
    // The row comes from the outline, so clickedRow must already be set when the delegate is asked
    // about selection.
    const OutlineItem clicked = outline.itemAtRow(outline.clickedRow());
    if (outline.isItemExpanded(clicked)) {
      outline.collapseItem(clicked);
    } else {
      outline.expandItem(clicked);
    }
    // Toggling changes only the rows below the clicked one, so the item is still shown and can be
    // found again.
    outline.reloadItem(clicked);
    return false;
  }

  std::vector<NodePtr> roots;
  std::vector<std::string> made;
  bool togglesOnClick = false;
};

// Shows no disclosure triangle, so cells take the whole row.
class PlainOutline : public OutlineView {
 public:
  // With no width here, cells are indented by level alone, and no click is taken as one on a
  // triangle, so clicks go on to shouldSelectItem.
  Rect frameOfOutlineCellAtRow(int) const override { return {}; }
};

class OutlineViewTest : public test::AppKitTest {
 protected:
  // Can be called again within a test: it replaces the outline and all the nodes, so nothing is
  // open afterwards. The Tree object stays the same, along with its log and its togglesOnClick
  // setting.
  void setUpOutline(const std::shared_ptr<OutlineView>& view) {
    outline = view;
    outline->setFrame({0, 0, 200, 200});
    outline->addTableColumn(make<TableColumn>("c"));
    // Differs from the triangle's width of 16, so the expected frames tell the two kinds of indent
    // apart.
    outline->setIndentationPerLevel(10);
    a1 = make<Node>("a1");
    a2 = make<Node>("a2");
    a = make<Node>("a", std::vector{a1, a2});
    b = make<Node>("b", std::vector{make<Node>("b1")});
    c = make<Node>("c");
    tree->roots = {a, b, c};
    // The outline holds its source and delegate weakly; the fixture's tree member keeps them
    // alive.
    outline->setDataSource(tree);
    outline->setDelegate(tree);
    outline->reloadData();
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> names;
    for (int r = 0; r < outline->numberOfRows(); ++r) {
      // One dash per level: a1 under a reads as "-a1".
      names.push_back(std::string(outline->levelForRow(r), '-') + Tree::of(outline->itemAtRow(r)).name);
    }
    return names;
  }

  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  std::shared_ptr<OutlineView> outline;
  NodePtr a, a1, a2, b, c;
};

TEST_F(OutlineViewTest, ExpandingAndCollapsingAddAndRemoveRowsAndAskOnlyForNewOnes) {
  setUpOutline(make<OutlineView>());
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));
  const auto cellOfB = outline->viewAt(0, 1);

  // Drops the names logged by the first load, leaving only what the expansion requests.
  tree->made.clear();
  outline->expandItem(a);
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "-a1", "-a2", "b", "c"}));
  EXPECT_EQ(tree->made, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(outline->viewAt(0, 3), cellOfB) << "rows already shown keep their cells";
  EXPECT_TRUE(outline->isItemExpanded(a));
  EXPECT_EQ(outline->parentForItem(a1), a);
  EXPECT_EQ(outline->parentForItem(a), nullptr);
  // Parents show a triangle before the cell; children are indented.
  EXPECT_EQ(outline->frameOfOutlineCellAtRow(0), (Rect{0, 0, OutlineView::disclosureWidth, 30}));
  // At level 0 only the triangle takes space: x is 16 and the width 200 - 16 = 184.
  EXPECT_EQ(outline->viewAt(0, 0)->frame(), (Rect{16, 0, 184, 30}));
  // A leaf at level 1 has the indent of 10 but no triangle, so the width is 190; y is 30, below
  // the taller parent row.
  EXPECT_EQ(outline->viewAt(0, 1)->frame(), (Rect{10, 30, 190, 20}));
  // Above b are now a at 30 and two leaves at 20 each, 70 in all.
  EXPECT_EQ(cellOfB->frame().origin.y, 70) << "later rows move down";

  outline->expandItem(c);
  EXPECT_FALSE(outline->isItemExpanded(c)) << "a leaf does not expand";

  const auto cellOfA1 = outline->viewAt(0, 1);
  outline->collapseItem(a);
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));
  // Cells of removed rows must leave the view tree as well, not just the row list.
  EXPECT_EQ(cellOfA1->superview(), nullptr);
  EXPECT_EQ(cellOfB->frame().origin.y, 30);

  tree->made.clear();
  outline->reloadItem(b);
  EXPECT_EQ(tree->made, (std::vector<std::string>{"b"}));
  // Reloading one item builds a new cell even though the row itself has not changed.
  EXPECT_NE(outline->viewAt(0, 1), cellOfB);
}

TEST_F(OutlineViewTest, ClosingAnItemForgetsWhatWasOpenUnderIt) {
  setUpOutline(make<OutlineView>());
  auto z = make<Node>("z");
  auto y = make<Node>("y", std::vector{z});
  auto x = make<Node>("x", std::vector{y});
  tree->roots = {x, c};
  outline->reloadData();

  // y sits under x, which is still closed, so it has no row and the call changes nothing.
  outline->expandItem(y);
  EXPECT_FALSE(outline->isItemExpanded(y)) << "an item out of sight does not open";
  outline->expandItem(x);
  outline->expandItem(y);
  EXPECT_EQ(shown(), (std::vector<std::string>{"x", "-y", "--z", "c"}));
  EXPECT_EQ(outline->parentForItem(z), y);

  outline->collapseItem(x);
  EXPECT_EQ(shown(), (std::vector<std::string>{"x", "c"}));
  EXPECT_FALSE(outline->isItemExpanded(y));
  outline->expandItem(x);
  // y is visible again but closed, so z is missing: collapsing x also dropped y from the open
  // items.
  EXPECT_EQ(shown(), (std::vector<std::string>{"x", "-y", "c"}));
  // x and y both have children, so each is 30 high and c starts at 60.
  EXPECT_EQ(outline->viewAt(0, 2)->frame().origin.y, 60) << "rows below follow";
}

TEST_F(OutlineViewTest, ReloadKeepsExpandedItemsThatAreStillThere) {
  setUpOutline(make<OutlineView>());
  outline->expandItem(b);
  tree->roots = {c, b, a};  // re-sorted: the same objects
  outline->reloadData();
  EXPECT_EQ(shown(), (std::vector<std::string>{"c", "b", "-b1", "a"}));

  // Rebuilt objects start closed, even where a new one takes an old name.
  tree->roots = {make<Node>("b", std::vector{make<Node>("b1")})};
  outline->reloadData();
  EXPECT_EQ(shown(), (std::vector<std::string>{"b"}));
  // b was open before the rebuilt objects were loaded. That reload did not reach it and so dropped
  // it, and the same object comes back closed.
  tree->roots = {b};
  outline->reloadData();
  EXPECT_EQ(shown(), (std::vector<std::string>{"b"})) << "a dropped item forgets that it was open";
}

TEST_F(OutlineViewTest, ClicksToggleThroughTheDelegateOrTheTriangle) {
  auto w = shownWindow({0, 0, 200, 200}, style::borderless);
  // A list without triangles whose delegate opens groups and refuses
  // selection.
  setUpOutline(make<PlainOutline>());
  tree->togglesOnClick = true;
  w->contentView()->addSubview(outline);
  // Level 0 and no triangle: the cell spans the full 200 of the column.
  EXPECT_EQ(outline->viewAt(0, 0)->frame(), (Rect{0, 0, 200, 30}));

  // Window coordinates grow upwards and rows run downwards, so 200 - 45 is 45 below the top,
  // inside row 1, which covers 30 to 60.
  click(w, {5, 200 - 45});  // row 1: b
  EXPECT_EQ(outline->clickedRow(), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "-b1", "c"}));
  EXPECT_EQ(outline->selectedRow(), -1);
  // Far from where a triangle would be: the delegate toggles wherever the row is clicked.
  click(w, {100, 200 - 45});
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));

  // With the triangle: a click on it opens the group without selecting; a
  // click beside it selects.
  outline->removeFromSuperview();
  // A new outline with new nodes, so what was opened above does not carry over.
  setUpOutline(make<OutlineView>());
  tree->togglesOnClick = false;
  w->contentView()->addSubview(outline);
  // x = 5 lies within the triangle's 0 to 16, and 15 below the top is the middle of row 0.
  click(w, {5, 200 - 15});
  EXPECT_TRUE(outline->isItemExpanded(a));
  EXPECT_EQ(outline->selectedRow(), -1);
  // x = 50 is past the triangle, so handleClick declines and the table asks shouldSelectItem,
  // which now agrees.
  click(w, {50, 200 - 15});
  EXPECT_TRUE(outline->isItemExpanded(a));
  EXPECT_EQ(outline->selectedRow(), 0);
}

// Opening and closing move only the rows after the item; whatever the
// order of opens, closes and scrolls, the rows, their places, the cells in
// sight and the selected item are those a full reload gives.
TEST_F(OutlineViewTest, OpeningAndClosingInPlaceMatchAFullReload) {
  // The window is 100 high, while six closed groups already take 6 * 30 = 180, so some rows are
  // out of sight from the start.
  auto window = shownWindow({0, 0, 200, 100}, style::borderless);
  auto scroll = make<ScrollView>(Rect{0, 0, 200, 100});
  window->contentView()->addSubview(scroll);
  setUpOutline(make<PlainOutline>());
  std::vector<NodePtr> groups;
  for (int g = 0; g < 6; ++g) {
    std::vector<NodePtr> leaves;
    for (int l = 0; l < 6; ++l) leaves.push_back(make<Node>("g" + std::to_string(g) + "." + std::to_string(l)));
    groups.push_back(make<Node>("g" + std::to_string(g), leaves));
  }
  tree->roots = {groups.begin(), groups.end()};
  scroll->setDocumentView(outline);

  // A step is read by which fields are set: a group toggles it, {-1, 300} scrolls to 300, and the
  // empty {} selects the leaf g1.3.
  struct Step {
    int group = -1;  // opened when closed, closed when open
    double scrollTo = -1;  // none: the leaf g1.3 is selected
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string selected;  // chosen before the steps; "" for none
    std::string selectedAfter;
  } cases[] = {
      {"open from the bottom up", {{5}, {3}, {1}, {0}}, "g4", "g4"},
      {"open from the top down", {{0}, {1}, {2}, {3}, {4}, {5}}, "g5", "g5"},
      {"open, scroll past, close above", {{0}, {4}, {-1, 300}, {0}}, "g4", "g4"},
      {"close the group in sight", {{2}, {-1, 90}, {2}, {3}}, "g3", "g3"},
      {"close the last group scrolled to", {{1}, {5}, {-1, 500}, {5}}, "g0", "g0"},
      {"a selected leaf goes with its group", {{1}, {}, {2}, {1}}, "", ""},
  };
  // The loop variable c is the case and hides the fixture's node of that name.
  for (const auto& c : cases) {
    outline->reloadData();
    // A reload keeps open groups open, so each is closed by hand to give every case the same
    // start.
    for (const auto& group : groups) outline->collapseItem(group);
    scroll->scrollTo({0, 0});
    window->updateIfNeeded();
    auto rowNamed = [&](const std::string& name) {
      for (int r = 0; r < outline->numberOfRows(); ++r) {
        if (Tree::of(outline->itemAtRow(r)).name == name) return r;
      }
      return -1;
    };
    // Selects by name; an empty name matches no node and gives -1, which stands for no selection.
    outline->selectRow(rowNamed(c.selected));
    for (const auto& step : c.steps) {
      if (step.group >= 0) {
        const auto& group = groups[static_cast<size_t>(step.group)];
        outline->isItemExpanded(group) ? outline->collapseItem(group) : outline->expandItem(group);
      }
      // The leaf has a row only while g1 is open, so a case must open that group before this step.
      if (step.group < 0 && step.scrollTo < 0) outline->selectRow(rowNamed("g1.3"));
      if (step.scrollTo >= 0) scroll->scrollTo({0, step.scrollTo});
      // Updates after each step, so the next one starts from rows that are laid out, not from
      // several pending changes.
      window->updateIfNeeded();
    }
    const int selected = outline->selectedRow();
    // Compared by name, since the selected item's row number shifts as groups above it open and
    // close.
    EXPECT_EQ(selected < 0 ? "" : Tree::of(outline->itemAtRow(selected)).name, c.selectedAfter) << c.name;

    // Rows with their places, and the names of the cells in sight.
    auto snapshot = [&] {
      std::vector<std::string> rows;
      const auto [first, past] = outline->rowsInSight();
      for (int r = 0; r < outline->numberOfRows(); ++r) {
        const auto rect = outline->rectOfRow(r);
        // Null for a row that has no cell; its line then leaves the cell part out.
        auto cell = std::dynamic_pointer_cast<Label>(outline->viewAt(0, r));
        rows.push_back(shown()[static_cast<size_t>(r)] + " @" + std::to_string(rect.origin.y) + "+" +
                       std::to_string(rect.size.height) + (cell ? " cell " + cell->text : "") +
                       (r >= first && r < past ? " in sight" : ""));
      }
      // The number of subviews would reveal cells left behind by removed rows, which the lines per
      // row cannot show.
      rows.push_back("cells " + std::to_string(outline->subviews().size()) + ", height " +
                     std::to_string(outline->frame().size.height));
      return rows;
    };
    const auto inPlace = snapshot();
    // Open groups survive the reload, so the same rows are built afresh and the two snapshots can
    // be compared line by line.
    outline->reloadData();
    window->updateIfNeeded();
    EXPECT_EQ(inPlace, snapshot()) << c.name;
  }
}

}  // namespace
}  // namespace vessora::appkit
