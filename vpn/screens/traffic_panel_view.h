#pragma once

#include <memory>
#include <string>

#include "platform/appkit/button.h"
#include "platform/quartz/color.h"
#include "ui/controls/indicators/progress_view.h"
#include "ui/controls/views/view.h"
#include "vpn/traffic/traffic_panel_presenter.h"

namespace vessora {

// The free plan's traffic strip of the main screen: a bar telling how much
// of the month's allowance is left, and an upgrade button beside it. Made
// hidden; its presenter decides when it shows.
class TrafficPanelView final : public View, public TrafficPanelViewInput {
 public:
  static constexpr double upgradeButtonWidth = 97;

  explicit TrafficPanelView(std::shared_ptr<TrafficPanelViewOutput> output);

  // The bar's colour for a used share of the allowance: green below a
  // half, orange below nine tenths, red from there (and for nonsense).
  static quartz::Color progressColor(double ratio);
  // The localised text of a "left" value.
  static std::string text(const TrafficText& text);

  void setProgress(double ratio) override;
  void setText(const TrafficText& text) override;
  void setHidden(bool hidden) override { appkit::View::setHidden(hidden); }

  const std::shared_ptr<ProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<appkit::Button>& upgradeButton() const { return upgradeButton_; }

  void viewDidMoveToSuperview() override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::shared_ptr<TrafficPanelViewOutput> output_;
  std::shared_ptr<ProgressView> progressView_;
  std::shared_ptr<appkit::Button> upgradeButton_;
};

}  // namespace vessora
