/*
 * Builds the controls that belong to a preference row, either a drop-down menu or a radio group,
 * and passes the user's choice on. makeOptionViews creates a view for each option, gives it its
 * row index, option and delegate, and then calls the setup for its kind. Both kinds end in report,
 * which hands the delegate a zero-based position in the option's list. Enabling is a separate
 * step: updateEnabledState applies isEnabled to the buttons that setup has added. The setup,
 * selection and enabling steps assert that they run on the main queue.
 */
#include "preferences/preference_options.h"

#include "platform/appkit/animation_context.h"
#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "platform/quartz/timing_function.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"
#include "ui/menu/configuration.h"

namespace vessora {
namespace {

constexpr auto dropBackground = quartz::Color::rgb255(32, 40, 100);
constexpr auto dropTitle = quartz::Color::rgb255(122, 134, 190);
constexpr auto radioBackground = quartz::Color::rgb255(45, 51, 82);
constexpr auto radioCircle = quartz::Color::rgb255(42, 216, 153);

// Makes a text field that reads as plain text, used for the group's title and for the text beside
// each button. Autoresizing constraints are off because setupRadio positions it with its own.
std::shared_ptr<appkit::TextField> radioLabel(const std::string& text) {
  auto label = appkit::TextField::labelWithString(text);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setFont(quartz::Font::namedOrSystem("Spartan-Regular", 12));
  label->setDrawsBackground(false);
  label->setBezeled(false);
  label->setEditable(false);
  label->setTextColor(quartz::Color::white());
  return label;
}

}  // namespace

// The lambda names its return type because a deduced one would copy the string, and the function
// would then return a reference to a temporary. The result refers into `option` and lives no
// longer than it does.
const std::string& title(const RadioButtonOption& option) {
  return std::visit([](const auto& o) -> const std::string& { return o.title; }, option);
}

bool sameOptions(const std::optional<std::vector<PreferenceOptions>>& a,
                 const std::optional<std::vector<PreferenceOptions>>& b) {
  // Two absent lists are equal, but an absent list differs from an empty one. Past this line both
  // are present, so they can be dereferenced.
  if (!a || !b) return !a && !b;
  return *a == *b;
}

void PreferenceOptionsView::setUp() {
  appkit::View::setUp();
  // Made for menu views as well, where it stays empty; setupRadio relies on it being there.
  buttonsContainer_ = appkit::make<RadioButtonContainer>();
}

void PreferenceOptionsView::setupMenu(const std::string& title, int selectedIndex,
                                      std::vector<PreferenceOptionsValue> values) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The list is kept because menuDidSelectItemAt later looks up titles in it. `values` is moved
  // from here on, so the rest reads values_.
  values_ = std::move(values);
  auto label = appkit::TextField::labelWithString(title);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setLineBreakMode(appkit::LineBreakMode::wordWrapping);
  label->setUsesSingleLineMode(true);
  label->setTextColor(quartz::Color::white());
  addSubview(label);

  auto button = appkit::make<DropButton>();
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The button drawn with layers has no bezel; as a square one it takes part
  // in enabling.
  button->setBezelStyle(appkit::BezelStyle::regularSquare);
  // An index outside the list gives an empty title. With three values, 2 shows the last title,
  // while 3 and -1 show none.
  const bool known = selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < values_->size();
  button->setTitle(known ? (*values_)[static_cast<size_t>(selectedIndex)].title : std::string());

  std::vector<WindowMenuItem> items;
  for (const auto& value : *values_) {
    WindowMenuItem item;
    // The item itself does nothing, as the choice arrives through menuDidSelectItemAt. Items are
    // added in the order of values_, so a row's index also finds its value.
    item.action = [] {};
    item.title = value.title;
    items.push_back(std::move(item));
  }
  myMenu_ = std::make_shared<Menu>(std::nullopt, std::move(items), std::make_shared<MenuConfiguration>());
  // The view owns the menu, so the menu gets just a weak reference back; a strong one would keep
  // both alive for good.
  myMenu_->setDelegate(std::weak_ptr<MenuDelegate>(sharedAs<PreferenceOptionsView>()));

  button->setBackgroundNormalColor(dropBackground);
  button->setTitleNormalColor(dropTitle);
  button->setCornerRadius(20);
  button->setFont(quartz::Font::system(18));
  button->setOnAction(appkit::weakAction(sharedAs<PreferenceOptionsView>(), &PreferenceOptionsView::menuTapped));
  button->setImagePosition(appkit::ImagePosition::imageRight);
  button->setSpacing(7);
  if (auto arrow = quartz::Image::named("arrow")) button->setImage(std::move(arrow));
  dropDownField_ = button;
  addSubview(button);

  // Activated after both subviews are in place, because constraints between views need a common
  // ancestor.
  appkit::LayoutConstraint::activate({
      label->topAnchor().equalTo(topAnchor(), 20),
      label->leadingAnchor().equalTo(leadingAnchor(), 10),
      button->topAnchor().equalTo(topAnchor(), 15),
      button->leadingAnchor().equalTo(label->trailingAnchor(), 10),
      button->heightAnchor().equalToConstant(30),
      button->widthAnchor().equalToConstant(100),
  });
}

// Reads the button's state without changing it: on opens the menu, and off closes it if it has a
// window.
void PreferenceOptionsView::menuTapped() {
  if (!dropDownField_ || !myMenu_) return;
  if (dropDownField_->state() == appkit::ControlState::on) {
    myMenu_->show(dropDownField_, true);
  } else if (dropDownField_->state() == appkit::ControlState::off && myMenu_->window()) {
    myMenu_->close(true);
  }
}

void PreferenceOptionsView::menuDidSelectItemAt(Menu&, int index, bool closed) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A report of closing carries no choice, so the index is not looked at and nothing is reported.
  // The toggle takes the button out of the on state in which menuTapped opened the menu.
  if (closed) {
    if (dropDownField_) dropDownField_->toggleState();
    return;
  }
  // A report for a row the list does not have changes nothing.
  if (!values_ || index < 0 || static_cast<size_t>(index) >= values_->size()) return;
  if (dropDownField_) {
    dropDownField_->setTitle((*values_)[static_cast<size_t>(index)].title);
    dropDownField_->layoutTitleLayer();
    dropDownField_->toggleState();
  }
  // Comes last, so the delegate runs when the button already shows the new title and state.
  report(index);
}

void PreferenceOptionsView::setupRadio(const std::vector<RadioButtonOption>& options, const std::string& title,
                                       int selectedIndex) {
  VESSORA_ASSERT_MAIN_QUEUE();
  isRadio_ = true;
  std::vector<appkit::ConstraintPtr> constraints;
  // The label placed last, below which the next button hangs. It is null only for the first button
  // of a group without a title, which is then pinned to the top of the view.
  std::shared_ptr<appkit::View> anchor;
  if (!title.empty()) {
    auto label = radioLabel(title);
    addSubview(label);
    constraints.push_back(label->topAnchor().equalTo(topAnchor(), 10));
    constraints.push_back(label->leadingAnchor().equalTo(leadingAnchor(), 10));
    anchor = label;
  }
  for (size_t i = 0; i < options.size(); ++i) {
    auto button = appkit::make<RadioButton>();
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // updateEnabledState passes over rounded buttons, so this style is what lets the radio button
    // be enabled and disabled.
    button->setBezelStyle(appkit::BezelStyle::regularSquare);
    buttonsContainer_->addButton(button);
    // Tags count from 1, and radioButtonAction takes the 1 off again. The two must change
    // together.
    button->setTag(static_cast<int>(i) + 1);
    button->setBackgroundColor(radioBackground);
    button->setInnerCircleColor(radioCircle);
    button->setOuterCircleColor(radioCircle);
    button->setInnerSelectedColor(quartz::Color::clear());
    button->setOnAction(
        appkit::weakAction(sharedAs<PreferenceOptionsView>(), &PreferenceOptionsView::radioButtonAction));
    addSubview(button);
    // With selectedIndex 2 the button tagged 3, the third, is switched on. An index outside the
    // list, such as -1, matches no tag and leaves them all as they were made.
    if (button->tag() == selectedIndex + 1) button->setIsOn(true);

    // Qualified because the parameter `title` hides the function of that name.
    auto label = radioLabel(vessora::title(options[i]));
    label->setMaximumNumberOfLines(0);
    label->setPreferredMaxLayoutWidth(200);
    prefstyle::keepOnOneLine(*label);
    addSubview(label);
    constraints.insert(constraints.end(),
                       {button->leadingAnchor().equalTo(leadingAnchor(), 10),
                        button->heightAnchor().equalToConstant(20), button->widthAnchor().equalToConstant(20),
                        label->leadingAnchor().equalTo(button->trailingAnchor(), 10),
                        label->centerYAnchor().equalTo(button->centerYAnchor()),
                        anchor ? button->topAnchor().equalTo(anchor->bottomAnchor(), 10)
                               : button->topAnchor().equalTo(topAnchor())});
    anchor = label;
  }
  appkit::LayoutConstraint::activate(constraints);
}

void PreferenceOptionsView::radioButtonAction(appkit::Control& sender) { report(sender.tag() - 1); }

// `index` is the row and selectedIndex the position within the option. isOn stays empty because
// this is a choice from a list, not a switch. If the delegate is gone, the choice is dropped.
void PreferenceOptionsView::report(std::optional<int> selectedIndex) {
  if (auto target = delegate.lock()) target->optionDidChange(index, option, std::nullopt, selectedIndex);
}

// Must be called after isEnabled changes, as it is what carries the flag to the controls. It looks
// at direct subviews only; labels fail the cast and are left alone.
void PreferenceOptionsView::updateEnabledState() {
  VESSORA_ASSERT_MAIN_QUEUE();
  for (const auto& subview : subviews()) {
    auto button = std::dynamic_pointer_cast<appkit::Button>(subview);
    if (button && button->bezelStyle() != appkit::BezelStyle::rounded) button->setEnabled(isEnabled);
  }
  // Just the radio group fades as a whole; a menu view stops after its button has been enabled or
  // disabled.
  if (!isRadio_) return;
  const double alpha = isEnabled ? 1.0 : disabledAlpha;
  appkit::AnimationContext::runAnimationGroup([this, alpha](appkit::AnimationContext& context) {
    context.setDuration(fadeDuration);
    context.setTimingFunction(quartz::TimingFunction::easeInEaseOut());
    // Set through the animator so that the alpha moves over the group's duration instead of
    // jumping.
    animator().setAlphaValue(alpha);
  });
}

std::vector<std::shared_ptr<PreferenceOptionsView>> makeOptionViews(
    int index, const std::optional<std::vector<PreferenceOptions>>& options,
    const std::weak_ptr<PreferenceOptionsViewDelegate>& delegate) {
  std::vector<std::shared_ptr<PreferenceOptionsView>> views;
  // A row without options gives an empty vector, not an error.
  if (!options) return views;
  for (const auto& option : *options) {
    auto view = appkit::make<PreferenceOptionsView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Index, option and delegate are set before the controls exist, so no choice can be reported
    // without them.
    view->index = index;
    view->option = option;
    view->delegate = delegate;
    if (const auto* menu = option.menu()) {
      view->setupMenu(menu->title, menu->selectedIndex, menu->values);
    } else if (const auto* radio = option.radio()) {
      view->setupRadio(radio->options, radio->title, radio->selectedIndex);
    }
    // Added whichever branch ran, so the views keep the order and positions of the options.
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace vessora
