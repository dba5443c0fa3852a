/*
 * Builds the welcome sheet's views and lays them over the application window in a borderless child
 * window. The constructor makes the views, viewDidLoad styles, nests and constrains them and then
 * tells the output, which answers by calling fill with the texts. show finds the window through
 * the stack manager and makes the window controller; a non-null windowController_ is what counts
 * as shown, and hide clears it. While the sheet is up, the two controllers hold each other, so
 * hide has to run before either can be freed.
 */
#include "app/main/overlays/tutorial_controller.h"

#include "app/window/application_view.h"
#include "app/window/application_window.h"
#include "foundation/support/constants.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "platform/quartz/layer.h"
#include "platform/system/bundle.h"
#include "ui/controls/views/background_view.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/text_fields/edit_text_field.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/vertically_centered_text_field_cell.h"

namespace vessora {
namespace {

// Labels and values: vertically centred, no chrome, never editable; values
// can be selected so the user can copy them.
template <typename Field>
std::shared_ptr<Field> makeLabel(bool selectable) {
  auto field = appkit::make<Field>();
  // The cell goes in before the other settings: an AppKit text field keeps its bezel, alignment,
  // editability and the like in its cell, so a cell put in later would drop them.
  field->setCell(appkit::make<VerticallyCenteredTextFieldCell>());
  field->setBezeled(false);
  field->setDrawsBackground(false);
  field->setEditable(false);
  field->setSelectable(selectable);
  field->setFocusRingType(appkit::FocusRingType::none);
  field->setAlignment(appkit::TextAlignment::center);
  // Otherwise AppKit would turn the autoresizing mask into constraints of its own, which would
  // clash with the ones viewDidLoad activates.
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  return field;
}

void style(appkit::TextField& field, quartz::Color colour, const char* font, double size) {
  field.setTextColor(colour);
  field.setFont(quartz::Font::namedOrSystem(font, size));
}

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

std::shared_ptr<appkit::View> plainView() {
  auto view = appkit::make<appkit::View>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // viewDidLoad sets colours and corner radii straight on layer(), and an AppKit view has a layer
  // of its own only once it asks for one.
  view->setWantsLayer(true);
  return view;
}

}  // namespace

TutorialWindowController::TutorialWindowController(std::shared_ptr<appkit::Window> window,
                                                   std::shared_ptr<TutorialController> controller)
    : appkit::WindowController(std::move(window)), viewController_(std::move(controller)) {}

// Makes the subviews up front, so the accessors and fill have fields to work with even before the
// view is loaded. Parents, texts and constraints come later, in viewDidLoad.
TutorialController::TutorialController(std::weak_ptr<ViewControllersStackManager> stackManager)
    : stackManager_(std::move(stackManager)) {
  titleField_ = makeLabel<appkit::TextField>(false);
  subtitleField_ = makeLabel<appkit::TextField>(false);
  usernameField_ = makeLabel<appkit::TextField>(false);
  passwordField_ = makeLabel<appkit::TextField>(false);
  emailField_ = makeLabel<EditTextField>(true);
  usernameValueField_ = makeLabel<EditTextField>(true);
  passwordValueField_ = makeLabel<EditTextField>(true);
  reminderField_ = makeLabel<DynamicTextField>(false);
  // The same font that viewDidLoad gives this field through style; keep the two names in step.
  reminderField_->fontName = "Spartan-Medium";
  bottomView_ = plainView();
  recordFormView_ = plainView();
  recordFormLineView_ = plainView();
  useTheAppButton_ = appkit::make<FlatButton>();
  useTheAppButton_->setMomentary(true);
  useTheAppButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  useTheAppButton_->setBackgroundNormalColor(buttonColor);
  useTheAppButton_->setBackgroundHighlightColor(buttonHighlight);
  useTheAppButton_->setTitleNormalColor(quartz::Color::white());
  useTheAppButton_->setFont(quartz::Font::namedOrSystem("Spartan-Bold", 14.0));
  // Just under half the button's height of 40, so the short ends come out almost as half circles.
  useTheAppButton_->setCornerRadius(18.0);
}

void TutorialController::loadView() {
  auto root = BackgroundView::withColor(background);
  root->setAutoresizesSubviews(true);
  setView(root);
}

// Runs once, when view() is first asked for; on the usual path that happens inside show(). It
// nests the user name and password rows in recordFormView_ and the button in bottomView_, and
// hangs the rest on the root view.
void TutorialController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  auto root = view();
  style(*titleField_, quartz::Color::white(), "Spartan-SemiBold", 18.0);
  titleField_->setStringValue(localized("turorial.first.welcome"));
  titleField_->setUsesSingleLineMode(true);
  root->addSubview(titleField_);
  style(*subtitleField_, secondaryText, "Spartan-SemiBold", 16.0);
  subtitleField_->setStringValue(localized("tutorial.first.credentials"));
  root->addSubview(subtitleField_);
  style(*emailField_, secondaryText, "Spartan-Medium", 14.0);
  root->addSubview(emailField_);
  recordFormView_->layer()->setBackgroundColor(boxColor);
  recordFormView_->layer()->setCornerRadius(13.5);
  root->addSubview(recordFormView_);
  style(*usernameField_, quartz::Color::white(), "Spartan-Medium", 14.0);
  usernameField_->setStringValue(localized("tutorial.first.username"));
  style(*usernameValueField_, secondaryText, "Spartan-Medium", 14.0);
  recordFormView_->addSubview(usernameField_);
  recordFormView_->addSubview(usernameValueField_);
  style(*passwordField_, quartz::Color::white(), "Spartan-Medium", 14.0);
  passwordField_->setStringValue(localized("tutorial.first.password"));
  style(*passwordValueField_, secondaryText, "Spartan-Medium", 14.0);
  recordFormView_->addSubview(passwordField_);
  recordFormView_->addSubview(passwordValueField_);
  recordFormLineView_->layer()->setBackgroundColor(separatorColor);
  recordFormView_->addSubview(recordFormLineView_);
  style(*reminderField_, secondaryText, "Spartan-Medium", 14.0);
  reminderField_->setStringValue(localized("tutorial.first.reminder"));
  root->addSubview(reminderField_);
  bottomView_->layer()->setBackgroundColor(barColor);
  bottomView_->layer()->setCornerRadius(5.0);
  root->addSubview(bottomView_);
  // The button belongs to this controller, so an action that held the controller strongly would
  // keep both alive. A click ends in the presenter's useTheApp, which hides the sheet, forgets the
  // verified address and clears the module.
  useTheAppButton_->setOnAction(appkit::weakAction(sharedAs<TutorialController>(), [](TutorialController& self) {
    // Held for the call: taking the tour drops the module.
    if (auto output = self.output_.lock()) output->useTheApp();
  }));
  useTheAppButton_->setTitle(localized("tutorial.first.taketour"));
  bottomView_->addSubview(useTheAppButton_);

  auto& box = recordFormView_;
  // Measured from the top of the 80-point box, the centred line of 2.5 covers 38.75 to 41.25. The
  // user name row therefore starts at 15 and the password row at 51.25.
  auto& line = recordFormLineView_;
  // Activated after the last addSubview, because AppKit rejects a constraint between views without
  // a common ancestor. Going down, the fixed heights and gaps put the bottom bar at 291 plus the
  // height of the e-mail field, which has no height constraint. The bar has none either: it takes
  // what is left down to the root's lower edge.
  appkit::LayoutConstraint::activate({
      root->widthAnchor().equalToConstant(windowContentWidth),
      root->heightAnchor().equalToConstant(windowContentHeight),
      titleField_->topAnchor().equalTo(root->topAnchor(), 40.0),
      titleField_->leadingAnchor().equalTo(root->leadingAnchor(), 20.0),
      titleField_->trailingAnchor().equalTo(root->trailingAnchor(), -20.0),
      titleField_->centerXAnchor().equalTo(root->centerXAnchor()),
      titleField_->heightAnchor().equalToConstant(30.0),
      subtitleField_->topAnchor().equalTo(titleField_->bottomAnchor(), 10.0),
      subtitleField_->centerXAnchor().equalTo(root->centerXAnchor()),
      // As wide as the title: centred text needs no width of its own, and a
      // text measured to the point must not wrap on its last word.
      subtitleField_->leadingAnchor().equalTo(root->leadingAnchor(), 20.0),
      subtitleField_->heightAnchor().equalToConstant(20.0),
      emailField_->topAnchor().equalTo(subtitleField_->bottomAnchor(), 8.0),
      emailField_->centerXAnchor().equalTo(root->centerXAnchor()),
      emailField_->leadingAnchor().equalTo(root->leadingAnchor(), 20.0),
      box->topAnchor().equalTo(emailField_->bottomAnchor(), 8.0),
      box->leadingAnchor().equalTo(root->leadingAnchor(), 25.0),
      box->trailingAnchor().equalTo(root->trailingAnchor(), -25.0),
      box->heightAnchor().equalToConstant(80.0),
      line->centerYAnchor().equalTo(box->centerYAnchor()),
      line->leadingAnchor().equalTo(box->leadingAnchor()),
      line->trailingAnchor().equalTo(box->trailingAnchor()),
      line->heightAnchor().equalToConstant(2.5),
      usernameField_->topAnchor().equalTo(box->topAnchor(), 15.0),
      usernameField_->leadingAnchor().equalTo(box->leadingAnchor(), 22.0),
      usernameValueField_->leadingAnchor().equalTo(usernameField_->trailingAnchor(), 5.0),
      usernameValueField_->topAnchor().equalTo(box->topAnchor(), 15.0),
      passwordField_->leadingAnchor().equalTo(box->leadingAnchor(), 22.0),
      passwordField_->topAnchor().equalTo(line->bottomAnchor(), 10.0),
      passwordValueField_->leadingAnchor().equalTo(passwordField_->trailingAnchor(), 5.0),
      passwordValueField_->topAnchor().equalTo(line->bottomAnchor(), 10.0),
      reminderField_->topAnchor().equalTo(box->bottomAnchor(), 25.0),
      reminderField_->leadingAnchor().equalTo(root->leadingAnchor(), 25.0),
      reminderField_->trailingAnchor().equalTo(root->trailingAnchor(), -25.0),
      reminderField_->heightAnchor().equalToConstant(60.0),
      bottomView_->topAnchor().equalTo(reminderField_->bottomAnchor(), 10.0),
      bottomView_->leadingAnchor().equalTo(root->leadingAnchor()),
      bottomView_->trailingAnchor().equalTo(root->trailingAnchor()),
      bottomView_->bottomAnchor().equalTo(root->bottomAnchor()),
      useTheAppButton_->centerXAnchor().equalTo(bottomView_->centerXAnchor()),
      useTheAppButton_->centerYAnchor().equalTo(bottomView_->centerYAnchor()),
      useTheAppButton_->widthAnchor().equalToConstant(buttonSize.width),
      useTheAppButton_->heightAnchor().equalToConstant(buttonSize.height),
  });
  // Comes last, when the fields are styled and placed, since the presenter calls fill from within
  // this call. Without an output at this moment the values stay empty, as the view does not load a
  // second time.
  if (auto output = output_.lock()) output->viewDidLoad();
}

// Replaces all three values at once; an empty string, such as the one a missing keychain item
// gives, leaves its field blank.
void TutorialController::fill(const TutorialFill& values) {
  // The address comes from the customer record: plain text, never markup.
  // The password is shown in the clear on purpose, and goes nowhere else.
  emailField_->setStringValue(values.email);
  usernameValueField_->setStringValue(values.username);
  passwordValueField_->setStringValue(values.password);
}

// Climbs two levels from the view of the top controller: first to the area that holds it, then to
// that area's parent, which has to be an ApplicationView. An expired stack manager, an empty
// stack, a view that is not attached or a parent of another type all give null.
std::shared_ptr<appkit::View> TutorialController::applicationViewAboveTop() const {
  auto stack = stackManager_.lock();
  auto top = stack ? stack->topViewController() : nullptr;
  if (!top) return nullptr;
  auto area = top->view()->superview();
  return std::dynamic_pointer_cast<ApplicationView>(area ? area->superview() : nullptr);
}

// Reports no failure: without a window to cover it simply returns, and the caller learns that from
// isShown().
void TutorialController::show() {
  // A second sheet would overwrite windowController_, and hide() could then no longer reach the
  // first one.
  if (windowController_) return;
  auto root = applicationViewAboveTop();
  auto host = root ? root->superview() : nullptr;
  auto applicationWindow = root ? root->window() : nullptr;
  if (!host || !applicationWindow) return;

  // Made at the size it will have: the reminder shrinks its font to fit
  // the first width it is laid out at and keeps it.
  const auto frame = applicationWindow->frame();
  const auto hostOrigin = host->frame().origin;
  // Window coordinates grow upwards, so the host's offset is added to x but taken from y. A window
  // at (100, 200) with its host at (0, 10) puts the sheet at (100, 190); a host at (0, 0) gives
  // the window's own frame.
  const appkit::Rect placed{frame.origin.x + hostOrigin.x, frame.origin.y - hostOrigin.y, frame.size.width,
                            frame.size.height};
  auto sheet = appkit::make<ApplicationWindow>(placed, appkit::style::borderless);
  // From here on isShown() is true, and the two controllers own each other until hide().
  windowController_ = appkit::make<TutorialWindowController>(sheet, sharedAs<TutorialController>());
  // If the view is not loaded yet, this first view() call loads it, which runs viewDidLoad and
  // through the output fill. The texts are thus in place before the sheet joins the window.
  view()->layer()->setCornerRadius(cornerRadius);
  sheet->setDelegate(windowController_);
  sheet->setTitleHidden(true);
  sheet->setOpaque(true);
  sheet->setBackgroundColor(quartz::Color::clear());
  sheet->setContentViewController(sharedAs<appkit::ViewController>());
  sheet->setWindowController(windowController_);
  // An AppKit child window follows its parent when that moves and stays ordered above it.
  applicationWindow->addChildWindow(sheet, appkit::Window::Ordering::above);
  // Applied again because AppKit resizes a window to its content view when the content controller
  // is set.
  sheet->setFrame(placed);
}

// Can be called any number of times: useTheApp hides the sheet, and the presenter's destructor
// calls this again.
void TutorialController::hide() {
  // Emptied before the teardown starts, so isShown() is already false and a nested call returns
  // early. The local pointer keeps the window controller alive until the end.
  auto windowController = std::exchange(windowController_, nullptr);
  if (!windowController) return;
  // The sheet leaves the window it was put on, even if the window style
  // changed since and the stack now shows in another one.
  auto sheet = windowController->window();
  if (auto parent = sheet->parentWindow()) parent->removeChildWindow(sheet);
  windowController->close();
  // A sheet still held elsewhere would otherwise keep this controller, with its filled fields,
  // alive.
  sheet->setContentViewController(nullptr);
}

}  // namespace vessora
