/*
 * Builds the pages of controls that hold a choice: tabs, switches and a radio group. Their states
 * are set from code rather than by clicks. The switch and radio pages then advance the clock to
 * let the changes play out, while the tab page only runs a layout pass.
 */
#include "ui/gallery/gallery_pages_selection.h"

#include "ui/gallery/gallery_canvas.h"

#include "platform/dispatch/clock.h"
#include "ui/controls/buttons/label_segment.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"
#include "ui/controls/buttons/segmented_control.h"
#include "ui/controls/buttons/switch.h"
#include "ui/controls/buttons/switch_toggle.h"

namespace vessora::gallery {

namespace {

using appkit::Rect;
using quartz::Color;

// Shared by the pages here: kTrack lies behind a control, kAccent marks what is on or selected.
constexpr Color kTrack = Color::rgb255(46, 51, 80);
constexpr Color kAccent = Color::rgb255(94, 215, 117);

}  // namespace

// A tab selector with a selection, and one without.
std::shared_ptr<appkit::Window> segmentedControls(appkit::Size size) {
  auto w = pageWindow(size);
  LabelSegment::Style style;
  style.normalTextColor = Color::rgb255(122, 134, 190);
  style.selectedTextColor = Color::white();
  double y = 70;
  for (int index : {1, -1}) {
    // A corner radius of 18 is half the height of 36, which makes the ends half circles. The two
    // controls stand at y = 70 and 15.
    auto control = appkit::make<SegmentedControl>(
        Rect{20, y, 300, 36}, LabelSegment::segments({"General", "Connection", "Account"}, 1, style), index,
        std::vector<SegmentedControl::Option>{
            SegmentedControl::BackgroundColor{kTrack},
            SegmentedControl::IndicatorViewBackgroundColor{Color::rgb255(71, 80, 130)},
            SegmentedControl::CornerRadius{18},
            SegmentedControl::IndicatorViewInset{3},
        });
    w->contentView()->addSubview(control);
    control->layoutSubtreeIfNeeded();
    y -= 55;
  }
  return w;
}

// The layer-drawn switch with labels, off and on, then the toggle off and on.
std::shared_ptr<appkit::Window> switches(appkit::Size size) {
  auto w = pageWindow(size);
  double x = 20;
  for (bool on : {false, true}) {
    auto s = appkit::make<Switch>();
    // Only the origin is given, so the switch keeps the size it was made with.
    s->setFrameOrigin({x, 70});
    s->setBorderColor(kTrack);
    s->setOnTintColor(kAccent);
    s->setOffTintColor(kTrack);
    s->setOnText("ON");
    s->setOffText("OFF");
    s->setBorderWidth(2);
    s->setThumbRadiusPadding(1.5);
    // The state comes last, when the colours, texts and widths it is shown with are already set.
    s->setIsOn(on);
    w->contentView()->addSubview(s);
    auto toggle = appkit::make<SwitchToggle>(30.0);
    w->contentView()->addSubview(toggle);
    // The two anchors fix only the position, 20 above the bottom edge; the size has to come from
    // the toggle itself.
    appkit::LayoutConstraint::activate({toggle->leftAnchor().equalTo(w->contentView()->leftAnchor(), x),
                                        toggle->bottomAnchor().equalTo(w->contentView()->bottomAnchor(), -20)});
    toggle->setFillColor(kAccent);
    toggle->setBackColor(kTrack);
    toggle->setOutlineWidth(0.5);
    toggle->setHasToggleBorder(false);
    toggle->setIsOn(on);
    x += 80;
  }
  advance(0.5);
  return w;
}

// A group with the second choice selected and a disabled choice.
std::shared_ptr<appkit::Window> radioButtons(appkit::Size size) {
  auto w = pageWindow(size);
  std::vector<std::shared_ptr<RadioButton>> buttons;
  double y = 70;
  for (const char* title : {"Automatic", "IKEv2", "OpenVPN"}) {
    auto button = appkit::make<RadioButton>(Rect{20, y, 160, 20}, title);
    button->setInnerSelectedColor(kAccent);
    button->setTextYoffset(2);
    w->contentView()->addSubview(button);
    buttons.push_back(button);
    y -= 28;
  }
  // The indexes follow the order of the titles above: 2 is OpenVPN, and 1, turned on below, is
  // IKEv2.
  buttons[2]->setEnabled(false);
  // Static so that the group outlives this call, since no other owner is given it here. A later
  // call replaces the group with its own.
  static std::shared_ptr<RadioButtonContainer> group;
  group = appkit::make<RadioButtonContainer>(buttons);
  // Turned on only after the container has been made, so the group is already in place when the
  // choice changes.
  buttons[1]->setIsOn(true);
  advance(0.5);
  return w;
}

}  // namespace vessora::gallery
