#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/button.h"
#include "servers/list/server_list_record.h"
#include "ui/controls/buttons/drop_down_button.h"
#include "ui/controls/text_fields/search_field.h"
#include "ui/controls/views/view.h"

namespace vessora {

// The orders the sort panel offers, in their raw order 0 to 4.
enum class SortPanelOrder { defaultOrder, nameASC, nameDESC, latencyASC, latencyDESC };

// The list's order for a panel order; `defaultOrder` sorts by name.
ServerListRecord::Order listOrder(SortPanelOrder order);

// The server list, as the sort panel drives it.
class SortPanelOutput {
 public:
  virtual ~SortPanelOutput() = default;
  virtual void sortOrderChanged(SortPanelOrder order) = 0;
  virtual void search(const std::string& query) = 0;
  virtual void cancelSearch() = 0;
};

class SortPanelViewInput {
 public:
  virtual ~SortPanelViewInput() = default;
  virtual void updateButtons(SortPanelOrder order, int activeTag) = 0;
};

class SortPanelViewOutput {
 public:
  virtual ~SortPanelViewOutput() = default;
  virtual void orderButtonTapped(int tag) = 0;
  virtual void search(const std::string& text) = 0;
  virtual void cancelSearch() = 0;
};

// Turns taps on NAME and LATENCY into orders, each button flipping between
// ascending and descending, and passes trimmed queries on. Main queue only.
class SortPanelPresenter final : public SortPanelViewOutput {
 public:
  static constexpr int nameTag = 1024;
  static constexpr int latencyTag = 2048;

  explicit SortPanelPresenter(std::weak_ptr<SortPanelOutput> output) : output_(std::move(output)) {}

  void setViewInput(std::weak_ptr<SortPanelViewInput> view) { view_ = std::move(view); }
  SortPanelOrder order() const { return order_; }

  void orderButtonTapped(int tag) override;
  void search(const std::string& text) override;
  void cancelSearch() override;

 private:
  std::weak_ptr<SortPanelOutput> output_;
  std::weak_ptr<SortPanelViewInput> view_;
  SortPanelOrder order_ = SortPanelOrder::defaultOrder;
};

// The strip above the server list: a search button and the NAME and
// LATENCY order buttons. The search button lays a search field over the
// whole strip until the field's cancel cross takes it away again.
class SortPanelView final : public View, public SortPanelViewInput, public SearchFieldOutput {
 public:
  static constexpr double panelHeight = 33;

  explicit SortPanelView(std::shared_ptr<SortPanelViewOutput> output) : output_(std::move(output)) {}

  void updateButtons(SortPanelOrder order, int activeTag) override;
  void queryChanged(const std::string& query) override;
  void searchCancelled() override;

  void showSearch();

  const std::vector<std::shared_ptr<DropDownButton>>& orderButtons() const { return orderButtons_; }
  const std::shared_ptr<appkit::Button>& searchButton() const { return searchButton_; }
  const std::shared_ptr<appkit::View>& searchView() const { return searchView_; }
  const std::shared_ptr<SearchField>& searchField() const { return searchField_; }

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::shared_ptr<DropDownButton> makeOrderButton(const char* key, int tag);

  std::shared_ptr<SortPanelViewOutput> output_;
  std::vector<std::shared_ptr<DropDownButton>> orderButtons_;
  std::shared_ptr<appkit::Button> searchButton_;
  std::shared_ptr<appkit::View> searchView_;
  std::shared_ptr<SearchField> searchField_;
};

// Makes the panel for a server list.
class SortPanelBuilder {
 public:
  static std::shared_ptr<SortPanelView> build(std::weak_ptr<SortPanelOutput> output);
};

}  // namespace vessora
