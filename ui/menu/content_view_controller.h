#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/stack_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/base/uuid.h"
#include "ui/controls/views/flipped_clip_view.h"
#include "ui/controls/views/scroll_view.h"
#include "ui/controls/windows/window_menu_item.h"
#include "ui/menu/menu_element.h"

namespace vessora {

class Configuration;

class ContentViewControllerDelegate {
 public:
  virtual ~ContentViewControllerDelegate() = default;
  virtual void didSelectItem(const UUID& id, int index) = 0;
};

// The inside of the popup menu's window: an optional title over a list of
// one view per item (a row, or a separator line), scrolling only when the
// style gives the list a fixed height. A clicked row is reported with its
// item's id and position.
class ContentViewController : public appkit::ViewController, public MenuElementDelegate {
 public:
  ContentViewController(std::optional<std::string> title, std::vector<WindowMenuItem> menuItems,
                        std::optional<UUID> selectedId, std::shared_ptr<const Configuration> configuration);

  std::shared_ptr<ContentViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ContentViewControllerDelegate> d) { delegate_ = std::move(d); }
  // One per item, in item order.
  const std::vector<appkit::ViewPtr>& menuElements() const { return menuElements_; }
  const std::shared_ptr<appkit::StackView>& stackView() const { return stackView_; }
  const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<appkit::TextField>& headerLabel() const { return headerLabel_; }

  void loadView() override;
  void viewDidLoad() override;
  void menuElementClicked(MenuElement& element) override;

 protected:
  virtual void addSeparator();
  virtual void addMenuElement(const WindowMenuItem& item, bool isSelected);
  virtual std::shared_ptr<appkit::TextField> makeHeaderLabel(const std::string& title);

 private:
  std::weak_ptr<ContentViewControllerDelegate> delegate_;
  std::optional<std::string> titleString_;
  std::vector<WindowMenuItem> menuItems_;
  std::shared_ptr<const Configuration> configuration_;
  std::vector<appkit::ViewPtr> menuElements_;
  std::optional<UUID> selectedId_;
  std::shared_ptr<appkit::StackView> stackView_;
  std::shared_ptr<FlippedClipView> clipView_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<appkit::TextField> headerLabel_;
};

}  // namespace vessora
