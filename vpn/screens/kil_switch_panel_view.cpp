/*
 * Builds the kill-switch row and the small help popover that opens from its info icon. The row
 * keeps no setting of its own: flips of the switch go out through the output it was made with, and
 * the switch state, visibility and filter line come back in through the setters. Attaching to a
 * superview is the signal that tells the output the row is ready for them. The subviews must exist
 * before the constraints that join them. The popover pointer doubles as the record of whether help
 * is open.
 */
#include "vpn/screens/kil_switch_panel_view.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/system/bundle.h"
#include "platform/quartz/image.h"
#include "vpn/screens/kill_switch_mark.h"

namespace vessora {

namespace {

constexpr quartz::Color kTitle = quartz::Color::rgb255(124, 134, 186);
constexpr quartz::Color kSwitchFill = quartz::Color::rgb255(122, 134, 190);
constexpr quartz::Color kBackground = quartz::Color::rgb255(21, 25, 53);
// Components here are fractions from 0 to 1, unlike the 0 to 255 that rgb255 takes: 0.472 is about
// 120 on that scale.
constexpr quartz::Color kHelpDescription{0.4721604586, 0.5212603211, 0.7244773507, 1};

// Strips a text field of its box, background, editing and selection so that it reads as a plain
// label. A maximum of 0 lines means no limit, so long text can wrap. Callers place it with
// constraints, which would clash with those made from an autoresizing mask if that translation
// stayed on.
std::shared_ptr<appkit::TextField> makeLabel() {
  auto field = appkit::make<appkit::TextField>();
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setBezeled(false);
  field->setDrawsBackground(false);
  field->setEditable(false);
  field->setSelectable(false);
  field->setUsesSingleLineMode(false);
  field->setMaximumNumberOfLines(0);
  field->setFocusRingType(appkit::FocusRingType::none);
  field->setAlignment(appkit::TextAlignment::left);
  return field;
}

}  // namespace

// Makes the root view in code. The layer is there to be coloured once setWantsLayer has asked for
// it, so that call comes first.
void KillSwitchHelpViewController::loadView() {
  auto view = appkit::make<appkit::View>(appkit::Rect{{0, 0}, contentSize});
  view->setAutoresizesSubviews(true);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(kBackground);
  setView(view);
}

void KillSwitchHelpViewController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  // A popover sizes itself by its controller's preferred size, so this and the width and height
  // constraints below both use contentSize and agree.
  setPreferredContentSize(contentSize);
  auto content = view();
  titleField_ = makeLabel();
  titleField_->setTextColor(quartz::Color::white());
  titleField_->setFont(titleField_->font().withSize(14));
  // The description takes the height the title leaves, so its lines start
  // right under the title.
  titleField_->setContentHuggingPriority(751, appkit::Orientation::vertical);
  content->addSubview(titleField_);
  descriptionField_ = makeLabel();
  descriptionField_->setTextColor(kHelpDescription);
  descriptionField_->setFont(descriptionField_->font().withSize(12));
  // The help is a paragraph: its lines break at words within the popover.
  descriptionField_->setLineBreakMode(appkit::LineBreakMode::wordWrapping);
  content->addSubview(descriptionField_);
  // Of the 100 points of height, the margins and the gap take 10 + 4 + 6, which leaves 80 for the
  // two fields to share.
  appkit::LayoutConstraint::activate({
      content->widthAnchor().equalToConstant(contentSize.width),
      content->heightAnchor().equalToConstant(contentSize.height),
      titleField_->topAnchor().equalTo(content->topAnchor(), 10),
      titleField_->leadingAnchor().equalTo(content->leadingAnchor(), 5),
      titleField_->trailingAnchor().equalTo(content->trailingAnchor()),
      descriptionField_->topAnchor().equalTo(titleField_->bottomAnchor(), 4),
      descriptionField_->leadingAnchor().equalTo(content->leadingAnchor(), 5),
      descriptionField_->trailingAnchor().equalTo(content->trailingAnchor(), 5),
      descriptionField_->bottomAnchor().equalTo(content->bottomAnchor(), -6),
  });
  titleField_->setStringValue(helpTitle);
  descriptionField_->setStringValue(helpDescription);
}

KilSwitchPanelView::KilSwitchPanelView(std::shared_ptr<KilSwitchPanelViewOutput> output)
    : output_(std::move(output)) {}

// Has to run once a shared_ptr owns the row. Before that weak_from_this gives an empty pointer,
// and both handlers below would do nothing.
void KilSwitchPanelView::setupViews() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setHidden(true);

  titleField_ = makeLabel();
  titleField_->setTextColor(kTitle);
  titleField_->setFont(quartz::Font::namedOrSystem("Spartan-SemiBold", 14));
  titleField_->setStringValue(system::Bundle::main()->localizedString("connection.killswitch.text"));
  addSubview(titleField_);

  infoView_ = appkit::make<ImageView>();
  infoView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  infoView_->setImage(quartz::Image::named("info"));
  infoView_->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  // The row owns the icon and the icon owns this handler, so a strong capture would be a cycle
  // that keeps the row alive for good. The cast is sound because the pointer was taken from this
  // very object.
  infoView_->setMouseOverTracker([weak = weak_from_this()](ImageView&, bool inside) {
    if (auto self = std::static_pointer_cast<KilSwitchPanelView>(weak.lock())) self->infoHoverChanged(inside);
  });
  addSubview(infoView_);

  switchToggle_ = appkit::make<SwitchToggle>(20.0);
  switchToggle_->setTranslatesAutoresizingMaskIntoConstraints(false);
  switchToggle_->setHasToggleBorder(false);
  switchToggle_->setFillColor(kSwitchFill);
  switchToggle_->setBackColor(kBackground);
  switchToggle_->setOutlineWidth(0.5);
  // Held weakly for the same reason. The switch also reports values given to it through
  // setSwitchOn, so the output hears its own states back and has to take such a repeat without
  // starting a loop.
  switchToggle_->callback = [weak = weak_from_this()](bool on) {
    auto self = std::static_pointer_cast<KilSwitchPanelView>(weak.lock());
    if (self && self->output_) self->output_->switchChanged(on);
  };
  addSubview(switchToggle_);

  filterLineField_ = kill_switch_mark::makeLabel();
  addSubview(filterLineField_);
}

// The title is 19 high and centred in 65, so it spans 23 to 42 from the top. The filter line
// starts 2 below, at 44, which leaves it 21 points. Its trailing edge may stop anywhere up to 8
// points short of the switch, so a short text stays narrow and a long one does not run under the
// switch.
void KilSwitchPanelView::setupConstraints() {
  appkit::LayoutConstraint::activate({
      heightAnchor().equalToConstant(rowHeight),
      titleField_->centerYAnchor().equalTo(centerYAnchor()),
      titleField_->leadingAnchor().equalTo(leadingAnchor(), 24),
      titleField_->widthAnchor().equalToConstant(80),
      titleField_->heightAnchor().equalToConstant(19),
      infoView_->centerYAnchor().equalTo(centerYAnchor()),
      infoView_->leadingAnchor().equalTo(titleField_->trailingAnchor(), 3),
      infoView_->widthAnchor().equalToConstant(19),
      infoView_->heightAnchor().equalToConstant(21),
      switchToggle_->centerYAnchor().equalTo(centerYAnchor()),
      switchToggle_->trailingAnchor().equalTo(trailingAnchor(), -26),
      switchToggle_->widthAnchor().equalToConstant(32),
      switchToggle_->heightAnchor().equalToConstant(20),
      filterLineField_->topAnchor().equalTo(titleField_->bottomAnchor(), 2),
      filterLineField_->leadingAnchor().equalTo(titleField_->leadingAnchor()),
      filterLineField_->trailingAnchor().lessThanOrEqualTo(switchToggle_->leadingAnchor(), -8),
  });
}

// A value sent before setupViews has made the switch is dropped, not kept for later.
void KilSwitchPanelView::setSwitchOn(bool on) {
  if (switchToggle_) switchToggle_->setIsOn(on);
}

void KilSwitchPanelView::setFilterLine(const std::optional<std::string>& line) {
  if (filterLineField_) kill_switch_mark::show(*filterLineField_, line);
}

void KilSwitchPanelView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  // The hook runs on removal too, when there is no superview, so the check lets just attachments
  // through. Each new attachment is reported again.
  if (superview() && output_) output_->viewAttached();
}

void KilSwitchPanelView::infoHoverChanged(bool inside) {
  // A second enter while help is open changes nothing, nor does a leave while none is. The texts
  // are asked for at each opening, so they are as fresh as the output's answer.
  if (inside && !tooltip_ && output_) {
    const auto texts = output_->helpTexts();
    auto popover = appkit::make<appkit::Popover>();
    popover->setBehavior(appkit::PopoverBehavior::semitransient);
    popover->setContentViewController(
        appkit::make<KillSwitchHelpViewController>(texts.title, texts.description));
    popover->show({}, infoView_, appkit::RectEdge::minY);
    tooltip_ = std::move(popover);
  } else if (!inside && tooltip_) {
    // Closed first, then let go: the pointer is needed for the close, and once it is empty the
    // next enter builds a new popover.
    tooltip_->performClose();
    tooltip_.reset();
  }
}

}  // namespace vessora
