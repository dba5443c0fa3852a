#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "ui/controls/windows/window_menu_item.h"
#include "ui/menu/checkmark_view.h"
#include "ui/menu/control.h"

namespace vessora {

class Configuration;
class MenuElement;

class MenuElementDelegate {
 public:
  virtual ~MenuElementDelegate() = default;
  virtual void menuElementClicked(MenuElement& element) = 0;
};

// One row of the popup menu: image, title and checkmark over a hover
// surface that highlights the row and turns a click into the item's action
// and then a report to the delegate. An item with its own view gets a row
// that only hosts that view.
class MenuElement : public appkit::View {
 public:
  MenuElement(WindowMenuItem item, bool isSelected, std::shared_ptr<const Configuration> configuration);

  std::shared_ptr<MenuElementDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MenuElementDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<CheckmarkView>& checkmark() const { return checkmark_; }
  const std::shared_ptr<Control>& clickControl() const { return clickControl_; }
  const std::shared_ptr<appkit::TextField>& titleLabel() const { return titleLabel_; }
  // Image views, title and checkmark in their order in the row.
  std::vector<appkit::ViewPtr> contentOrder() const;

  // The whole of an ordinary row answers with its hover surface, so a click
  // on the title, image or checkmark is a click on the row.
  appkit::ViewPtr hitTest(appkit::Point point) override;

 protected:
  void setUp() override;
  virtual void setupLayout(const appkit::ViewPtr& customView);
  virtual void setupContent(bool isSelected);
  virtual std::shared_ptr<appkit::TextField> makeTitleLabel(const std::string& title);
  virtual std::shared_ptr<appkit::ImageView> makeTrailingImageView(const std::shared_ptr<const quartz::Image>& image);
  virtual std::shared_ptr<appkit::ImageView> makeLeadingImageView(const std::shared_ptr<const quartz::Image>& image);
  virtual std::shared_ptr<Control> makeClickControl(const std::shared_ptr<appkit::TextField>& titleLabel,
                                                    const std::shared_ptr<appkit::ImageView>& leading,
                                                    const std::shared_ptr<appkit::ImageView>& trailing,
                                                    bool isEnabled, bool isSelected);

 private:
  void clicked();
  void constrainImage(const std::shared_ptr<appkit::ImageView>& image, const appkit::ViewPtr& stack);

  WindowMenuItem item_;
  bool isSelected_;
  std::function<void()> handler_;
  std::weak_ptr<MenuElementDelegate> delegate_;
  std::shared_ptr<const Configuration> configuration_;
  std::shared_ptr<CheckmarkView> checkmark_;
  std::shared_ptr<Control> clickControl_;
  std::shared_ptr<appkit::TextField> titleLabel_;
  appkit::ViewPtr stack_;
};

}  // namespace vessora
