#pragma once

#include <functional>
#include <unordered_map>
#include <memory>
#include <vector>

#include "platform/appkit/outline_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/view_controller.h"
#include "servers/screens/servers_presenter.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"

namespace vessora {

// The outline of the server list: no disclosure triangles, the rows' own
// arrows tell whether a country is open.
class ServerOutlineView final : public appkit::OutlineView {
 public:
  using OutlineView::OutlineView;
  appkit::Rect frameOfOutlineCellAtRow(int) const override { return {}; }
};

// A row of the list as the outline holds it: the outline knows its items by
// identity, so each country row and the notice have one for as long as they
// live.
class ServerListItem final : public appkit::Object {
 public:
  explicit ServerListItem(std::weak_ptr<ServerListRecord> row, std::shared_ptr<ServerListRecord> kept = nullptr)
      : row(std::move(row)), kept_(std::move(kept)) {}
  const std::weak_ptr<ServerListRecord> row;

 private:
  // The empty row handed out for an index out of range has no other owner.
  const std::shared_ptr<ServerListRecord> kept_;
};

// The server list screen: the sort panel over an outline of countries that
// open to cities. A click on a country opens or closes it, one on a city
// picks it; no row is ever selected. Cells that scroll out of sight are
// handed to the rows that come into it.
class ServersController final : public appkit::ViewController,
                                public appkit::OutlineViewDataSource,
                                public appkit::OutlineViewDelegate,
                                public LazyNavigationBarProvider,
                                public ServersControllerInput {
 public:
  static constexpr const char* columnIdentifier = "ServerList";
  static constexpr quartz::Color background = quartz::Color::rgb255(21, 25, 53);

  ServersController(std::shared_ptr<ServersControllerOutput> output,
                    std::function<ViewControllerPtr()> headerCreationClosure,
                    std::function<appkit::ViewPtr()> sortPanelCreationClosure);

  // Off, every row request makes a new cell (for measuring what reuse saves).
  void setReusesCells(bool reuses) { reusesCells_ = reuses; }
  // Cell views made so far.
  int cellsMade() const { return cellsMade_; }

  void reloadData() override;
  void reloadRow(const std::shared_ptr<ServerListRecord>& row) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

  int numberOfChildren(appkit::OutlineView&, const appkit::OutlineItem& item) override;
  appkit::OutlineItem child(appkit::OutlineView&, int index, const appkit::OutlineItem& item) override;
  bool isItemExpandable(appkit::OutlineView&, const appkit::OutlineItem& item) override;
  appkit::ViewPtr viewFor(appkit::OutlineView& outline, const appkit::TableColumnPtr&,
                          const appkit::OutlineItem& item) override;
  double heightOfRowByItem(appkit::OutlineView&, const appkit::OutlineItem& item) override;
  bool shouldSelectItem(appkit::OutlineView& outline, const appkit::OutlineItem& item) override;

  const std::shared_ptr<ServerOutlineView>& outlineView() const { return outlineView_; }
  const std::shared_ptr<appkit::ScrollView>& scrollView() const { return scrollView_; }
  const appkit::ViewPtr& sortPanel() const { return sortPanel_; }
  static std::shared_ptr<ServerListRecord> rowOf(const appkit::OutlineItem& item);

 private:
  void setupViews();
  void setupConstraints();
  appkit::ViewPtr makeCell(const ServerListRecord& row);
  void handleClick(const appkit::OutlineItem& item);
  // The outline's item for a row; null for none.
  appkit::OutlineItem itemFor(const std::shared_ptr<ServerListRecord>& row);

  const std::shared_ptr<ServersControllerOutput> output_;
  std::function<appkit::ViewPtr()> sortPanelCreationClosure_;
  std::shared_ptr<appkit::ScrollView> scrollView_;
  std::shared_ptr<ServerOutlineView> outlineView_;
  appkit::ViewPtr sortPanel_;
  std::vector<appkit::ConstraintPtr> edges_;
  std::unordered_map<const ServerListRecord*, std::shared_ptr<ServerListItem>> items_;
  bool reusesCells_ = true;
  int cellsMade_ = 0;
};

}  // namespace vessora
