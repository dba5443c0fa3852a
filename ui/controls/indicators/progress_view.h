#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"
#include "ui/controls/views/view.h"

namespace vessora {

// A flat bar, flush left, as wide as the view times `progress`, under one
// centred line of text. The track behind it is the owner's to draw.
class ProgressView : public View {
 public:
  using View::View;

  const std::shared_ptr<appkit::View>& progressView() const { return progressView_; }
  const std::shared_ptr<appkit::TextField>& remainingField() const { return remainingField_; }

  double progress() const { return progress_; }
  // Stored whatever it is; the bar follows only values within [0, 1].
  void setProgress(double progress);
  quartz::Color progressColor() const { return progressColor_; }
  void setProgressColor(quartz::Color color);
  const std::optional<quartz::Font>& textFont() const { return textFont_; }
  void setTextFont(quartz::Font font);
  const std::string& text() const { return text_; }
  void setText(std::string text);
  quartz::Color textColor() const { return textColor_; }
  void setTextColor(quartz::Color color);

  void updateProgressWidth();

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  std::shared_ptr<appkit::View> progressView_;
  std::shared_ptr<appkit::TextField> remainingField_;
  appkit::ConstraintPtr widthConstraint_;
  quartz::Color progressColor_ = quartz::Color::clear();
  double progress_ = 0;
  std::optional<quartz::Font> textFont_;
  std::string text_;
  quartz::Color textColor_ = quartz::Color::clear();
};

}  // namespace vessora
