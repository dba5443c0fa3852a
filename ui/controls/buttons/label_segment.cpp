/*
 * Builds the two views of a text segment, one for the normal and one for the selected state, from
 * a style resolved in the constructor. Each view is a coloured container with one centred label
 * pinned to its edges. normalView and selectedView call makeView the first time they are asked and
 * return the stored view from then on. Asking for the size goes through selectedView, so it builds
 * that view if need be.
 */
#include "ui/controls/buttons/label_segment.h"

#include "platform/appkit/text_field.h"
#include "ui/controls/text_fields/custom_text_field_cell.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

namespace {
const quartz::Font& defaultNormalFont() {
  // A function-local static is made on the first call and lives until the program ends, so the
  // returned reference stays valid.
  static const quartz::Font font = quartz::Font::system(13);
  return font;
}
const quartz::Font& defaultSelectedFont() {
  static const quartz::Font font = quartz::Font::system(13, quartz::Font::Weight::medium);
  return font;
}
}  // namespace

LabelSegment::LabelSegment(std::optional<std::string> text, int numberOfLines, const Style& style)
    : text_(std::move(text)),
      normalFont_(style.normalFont.value_or(defaultNormalFont())),
      normalTextColor_(style.normalTextColor.value_or(quartz::Color::black())),
      normalBackgroundColor_(style.normalBackgroundColor.value_or(quartz::Color::clear())),
      selectedFont_(style.selectedFont.value_or(defaultSelectedFont())),
      selectedTextColor_(style.selectedTextColor.value_or(quartz::Color::black())),
      selectedBackgroundColor_(style.selectedBackgroundColor.value_or(quartz::Color::clear())),
      numberOfLines_(numberOfLines) {}

std::vector<std::shared_ptr<SegmentedControlSegment>> LabelSegment::segments(const std::vector<std::string>& titles,
                                                                             int numberOfLines, const Style& style) {
  std::vector<std::shared_ptr<SegmentedControlSegment>> result;
  for (const auto& title : titles) result.push_back(std::make_shared<LabelSegment>(title, numberOfLines, style));
  return result;
}

appkit::Size LabelSegment::intrinsicContentSize() { return selectedView()->intrinsicContentSize(); }

std::shared_ptr<appkit::View> LabelSegment::normalView() {
  // A view handed in through setNormalView is returned as it is; makeView runs only while nothing
  // is stored.
  if (!normalView_) normalView_ = makeView(text_, normalBackgroundColor_, normalFont_, normalTextColor_);
  return normalView_;
}

std::shared_ptr<appkit::View> LabelSegment::selectedView() {
  if (!selectedView_) selectedView_ = makeView(text_, selectedBackgroundColor_, selectedFont_, selectedTextColor_);
  return selectedView_;
}

std::shared_ptr<appkit::View> LabelSegment::makeView(const std::optional<std::string>& text,
                                                     quartz::Color backgroundColor, const quartz::Font& font,
                                                     quartz::Color textColor) {
  auto container = appkit::make<appkit::View>();
  auto label = appkit::make<appkit::TextField>();
  container->setWantsLayer(true);
  container->layer()->setBackgroundColor(backgroundColor);
  label->setBezeled(false);
  label->setEditable(false);
  label->setFrameSize(label->intrinsicContentSize());
  label->setFont(font);
  // The centred cell takes over the values already set, the font among
  // them, so the segment shows the font it was given.
  auto cell = appkit::make<CustomTextFieldCell>();
  // Values set on the label before this point reach the new cell through the copy. The ones set
  // after setCell go to the new cell directly, so moving a setter between the two needs care.
  cell->copyValuesFrom(*label->cell());
  label->setCell(cell);
  label->setTextColor(textColor);
  label->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  label->setAlignment(appkit::TextAlignment::center);
  label->setUsesSingleLineMode(false);
  container->addSubview(label);
  // A segment without text shows an empty label.
  label->setStringValue(text.value_or(""));
  // The label must already be in the container, because the pinning works against its superview.
  pinToSuperviewEdges(label);
  return container;
}

}  // namespace vessora
