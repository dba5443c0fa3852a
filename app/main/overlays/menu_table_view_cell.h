#pragma once

#include <memory>
#include <string>

#include "platform/appkit/tracking_area.h"
#include "platform/quartz/color.h"
#include "ui/controls/views/view.h"

namespace vessora {

class RoundedView;

namespace appkit {
class TextField;
}

// One row of the menu page: its title on a background that lights up under
// the pointer. It answers no view to hit-testing, so a click anywhere on
// it reaches the table and selects the row.
class MenuTableViewCell : public View {
 public:
  static constexpr quartz::Color textColor = quartz::Color::rgb255(122, 134, 190);
  static constexpr quartz::Color hoverBackground = quartz::Color::rgb255(3, 15, 72);
  static constexpr double textLeading = 20.0;

  MenuTableViewCell();

  const std::shared_ptr<appkit::TextField>& textField() const { return textField_; }
  const std::shared_ptr<RoundedView>& backgroundView() const { return backgroundView_; }
  const std::shared_ptr<appkit::TrackingArea>& trackingArea() const { return trackingArea_; }

  std::shared_ptr<appkit::View> hitTest(appkit::Point point) override;
  void updateTrackingAreas() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;
  void hoverChanged(bool inside) override;

 private:
  std::shared_ptr<appkit::TextField> textField_;
  std::shared_ptr<RoundedView> backgroundView_;
  std::shared_ptr<appkit::TrackingArea> trackingArea_;
};

}  // namespace vessora
