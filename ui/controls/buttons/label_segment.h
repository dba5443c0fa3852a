/*
 * Declares a segment that holds its text and resolved style and makes its views only when they are
 * asked for. Callers either construct one segment with a Style or get a list of them from
 * segments. The view setters fill the same slots that the getters cache into, so a custom view can
 * take the place of the built one.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/quartz/color.h"
#include "platform/quartz/font.h"
#include "ui/controls/buttons/segmented_control_segment.h"

namespace vessora {

// A text segment: one title shown by two labels, each with its own
// background, font and text colour. The views are built on first use.
class LabelSegment : public SegmentedControlSegment {
 public:
  // Fields left empty fall back to black text on a clear background, in the 13 point system font,
  // with medium weight for the selected state.
  struct Style {
    std::optional<quartz::Color> normalBackgroundColor;
    std::optional<quartz::Font> normalFont;
    std::optional<quartz::Color> normalTextColor;
    std::optional<quartz::Color> selectedBackgroundColor;
    std::optional<quartz::Font> selectedFont;
    std::optional<quartz::Color> selectedTextColor;
  };

  LabelSegment(std::optional<std::string> text, int numberOfLines, const Style& style = {});
  virtual ~LabelSegment() = default;

  // One segment per title, in order, all of one style.
  static std::vector<std::shared_ptr<SegmentedControlSegment>> segments(const std::vector<std::string>& titles,
                                                                        int numberOfLines, const Style& style = {});

  appkit::Size intrinsicContentSize() override;
  std::shared_ptr<appkit::View> normalView() override;
  // Storing null empties the slot, and the next normalView() builds a fresh view.
  void setNormalView(std::shared_ptr<appkit::View> view) { normalView_ = std::move(view); }
  std::shared_ptr<appkit::View> selectedView() override;
  void setSelectedView(std::shared_ptr<appkit::View> view) { selectedView_ = std::move(view); }

  const std::optional<std::string>& text() const { return text_; }
  int numberOfLines() const { return numberOfLines_; }

 protected:
  // Makes the view for either state. It is called from the getters and not from the constructor,
  // so a subclass's override is in effect for both views.
  virtual std::shared_ptr<appkit::View> makeView(const std::optional<std::string>& text, quartz::Color backgroundColor,
                                                 const quartz::Font& font, quartz::Color textColor);

 private:
  std::optional<std::string> text_;
  quartz::Font normalFont_;
  quartz::Color normalTextColor_;
  quartz::Color normalBackgroundColor_;
  quartz::Font selectedFont_;
  quartz::Color selectedTextColor_;
  quartz::Color selectedBackgroundColor_;
  int numberOfLines_;
  // Null until first use or until a setter fills it.
  std::shared_ptr<appkit::View> normalView_;
  std::shared_ptr<appkit::View> selectedView_;
};

}  // namespace vessora
