#pragma once

#include <memory>
#include <string>

#include "platform/appkit/popover.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/buttons/switch_toggle.h"
#include "ui/controls/views/view.h"
#include "vpn/screens/kil_switch_panel_presenter.h"

namespace vessora {

// The help the kill-switch row shows while the pointer rests on its info
// icon: a title over a short description.
class KillSwitchHelpViewController final : public appkit::ViewController {
 public:
  static constexpr appkit::Size contentSize{300, 100};

  KillSwitchHelpViewController(std::string helpTitle, std::string helpDescription)
      : helpTitle(std::move(helpTitle)), helpDescription(std::move(helpDescription)) {}

  const std::string helpTitle;
  const std::string helpDescription;

  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<appkit::TextField>& descriptionField() const { return descriptionField_; }

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<appkit::TextField> descriptionField_;
};

// The main screen's kill-switch row: title, info icon with its help
// popover, the switch bound to the stored setting, and under the title the
// line that says when the filter is not what the switch reads. Made hidden;
// the presenter shows it unless OpenVPN runs over TCP.
class KilSwitchPanelView final : public View, public KilSwitchPanelViewInput {
 public:
  static constexpr double rowHeight = 65;

  explicit KilSwitchPanelView(std::shared_ptr<KilSwitchPanelViewOutput> output);

  void setSwitchOn(bool on) override;
  void setRowHidden(bool hidden) override { setHidden(hidden); }
  void setFilterLine(const std::optional<std::string>& line) override;

  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<ImageView>& infoView() const { return infoView_; }
  const std::shared_ptr<appkit::Popover>& tooltip() const { return tooltip_; }
  const std::shared_ptr<SwitchToggle>& switchToggle() const { return switchToggle_; }
  // The line under the title while the filter is not what the switch reads.
  const std::shared_ptr<appkit::TextField>& filterLineField() const { return filterLineField_; }

  // The pointer entered (true) or left the info icon.
  void infoHoverChanged(bool inside);

  void viewDidMoveToSuperview() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::shared_ptr<KilSwitchPanelViewOutput> output_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<ImageView> infoView_;
  std::shared_ptr<appkit::Popover> tooltip_;
  std::shared_ptr<SwitchToggle> switchToggle_;
  std::shared_ptr<appkit::TextField> filterLineField_;
};

}  // namespace vessora
