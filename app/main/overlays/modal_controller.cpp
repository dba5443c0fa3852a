/*
 * Shows a dialog over the stack's top screen, with an image, title, scrolling description and
 * button as asked. The constructor makes the controls, `viewDidLoad` wires and constrains them,
 * `configure` fills them and `present` adds the view to the screen; `dismiss` undoes that. Each
 * layout pass of the root view calls back to fit the description to its text and to the room left.
 * Clicks go to an output that is held weakly.
 */
#include "app/main/overlays/modal_controller.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view.h"

namespace vessora {
namespace {

// Fields start hidden, so a dialog not yet configured shows no empty text.
void styleAsLabel(appkit::TextField& field) {
  field.setHidden(true);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.setFocusRingType(appkit::FocusRingType::none);
  field.setEditable(false);
  field.setSelectable(false);
  field.setTranslatesAutoresizingMaskIntoConstraints(false);
  field.setAlignment(appkit::TextAlignment::center);
}

// Lets the controller fit the description to each size it is laid out at.
class DialogView final : public View {
 public:
  // Called after the base layout, when the bounds that the fitting reads are settled.
  std::function<void()> laidOut;
  void layout() override {
    View::layout();
    if (laidOut) laidOut();
  }
};

// The description's page in its scroll view: flipped, so that it starts at
// the top whatever its height.
class TopDownPage final : public appkit::View {
 public:
  bool isFlipped() const override { return true; }
};

}  // namespace

// Only makes and styles the controls. Their actions need a shared pointer to this object, which
// does not exist during construction, so `viewDidLoad` sets them.
ModalController::ModalController(std::weak_ptr<ViewControllersStackManager> stackManager)
    : stackManager_(std::move(stackManager)) {
  closeButton_ = appkit::make<ImageView>();
  closeButton_->setHidden(true);
  if (auto image = quartz::Image::named("close")) {
    closeButton_->setImage(std::move(image));
    closeButton_->setUseHandCursor(true);
  }
  imageView_ = appkit::make<ImageView>();
  imageView_->setHidden(true);

  titleField_ = appkit::make<appkit::TextField>();
  styleAsLabel(*titleField_);
  titleField_->setTextColor(quartz::Color::white());
  titleField_->setFont(quartz::Font::namedOrSystem("Spartan-Light", 18.0));
  titleField_->setMaximumNumberOfLines(2);
  titleField_->setLineBreakMode(appkit::LineBreakMode::wordWrapping);

  descriptionField_ = appkit::make<DynamicTextField>();
  descriptionField_->fontName = "Spartan-Regular";
  styleAsLabel(*descriptionField_);
  descriptionField_->setTextColor(descriptionColor);
  descriptionField_->setFont(quartz::Font::namedOrSystem("Spartan-Regular", 13.0));
  // Sized by `fitDescription` inside the scroll view.
  descriptionField_->setTranslatesAutoresizingMaskIntoConstraints(true);
  descriptionScroll_ = appkit::make<appkit::ScrollView>();
  descriptionScroll_->setHidden(true);
  descriptionScroll_->setTranslatesAutoresizingMaskIntoConstraints(false);
  descriptionScroll_->setDrawsBackground(false);
  descriptionScroll_->setHasVerticalScroller(true);
  auto page = appkit::make<TopDownPage>();
  page->addSubview(descriptionField_);
  // The field lies in the page and the page in the scroll view; `fitDescription` gives field and
  // page the same frame.
  descriptionScroll_->setDocumentView(page);

  actionButton_ = appkit::make<FlatButton>();
  actionButton_->setMomentary(true);
  actionButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  actionButton_->setCornerRadius(18.0);
  actionButton_->setBackgroundNormalColor(green);
  actionButton_->setBackgroundHighlightColor(green);
  actionButton_->setTitleNormalColor(quartz::Color::white());
  actionButton_->setFont(quartz::Font::namedOrSystem("Spartan-Black", 14.0));
}

void ModalController::loadView() {
  auto root = appkit::make<DialogView>();
  // The controller owns this view, so a strong capture would be a ring that keeps both alive.
  std::weak_ptr<ModalController> weak = sharedAs<ModalController>();
  root->laidOut = [weak] {
    if (auto self = weak.lock()) self->fitDescription();
  };
  root->setAutoresizesSubviews(true);
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(background);
  setView(root);
}

void ModalController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  auto root = view();
  // The output is looked up at the click, so a button does nothing once the output has gone.
  closeButton_->setOnAction(appkit::weakAction(sharedAs<ModalController>(), [](ModalController& self) {
    if (auto output = self.output_.lock()) output->close();
  }));
  actionButton_->setOnAction(appkit::weakAction(sharedAs<ModalController>(), [](ModalController& self) {
    if (auto output = self.output_.lock()) output->performAction();
  }));
  // The controls must be under the root before the constraints are activated, as a constraint
  // needs a common ancestor for its two views.
  for (const appkit::ViewPtr& sub : std::initializer_list<appkit::ViewPtr>{
           closeButton_, imageView_, titleField_, descriptionScroll_, actionButton_}) {
    root->addSubview(sub);
  }

  // Kept as a member because `configure` and `fitDescription` change its constant later.
  descriptionHeight_ = descriptionScroll_->heightAnchor().equalToConstant(descriptionHeightWithoutImage);
  // The vertical layout hangs on the description, which is centred: the title ends 18 above it,
  // the image 10 above the title, and the button starts 24 below. In a dialog 400 high with the
  // description closed to 0, the title ends at 182 from the top and the button starts at 224.
  appkit::LayoutConstraint::activate({
      closeButton_->topAnchor().equalTo(root->topAnchor(), 11.0),
      closeButton_->trailingAnchor().equalTo(root->trailingAnchor(), -20.0),
      closeButton_->widthAnchor().equalToConstant(closeSize.width),
      closeButton_->heightAnchor().equalToConstant(closeSize.height),
      descriptionScroll_->leadingAnchor().equalTo(root->leadingAnchor(), sideInset),
      descriptionScroll_->trailingAnchor().equalTo(root->trailingAnchor(), -sideInset),
      descriptionScroll_->centerYAnchor().equalTo(root->centerYAnchor()),
      descriptionHeight_,
      titleField_->leadingAnchor().equalTo(root->leadingAnchor(), sideInset),
      titleField_->trailingAnchor().equalTo(root->trailingAnchor(), -sideInset),
      titleField_->bottomAnchor().equalTo(descriptionScroll_->topAnchor(), -18.0),
      titleField_->heightAnchor().equalToConstant(titleHeight),
      imageView_->centerXAnchor().equalTo(root->centerXAnchor()),
      imageView_->bottomAnchor().equalTo(titleField_->topAnchor(), -10.0),
      imageView_->widthAnchor().equalToConstant(imageSize.width),
      imageView_->heightAnchor().equalToConstant(imageSize.height),
      actionButton_->heightAnchor().equalToConstant(buttonHeight),
      actionButton_->widthAnchor().equalTo(root->widthAnchor(), buttonWidthShare, 0),
      actionButton_->centerXAnchor().equalTo(root->centerXAnchor()),
      actionButton_->topAnchor().equalTo(descriptionScroll_->bottomAnchor(), 24.0),
  });
}

// Ties the dialog to the screen's edges here because the view has no superview to tie to when it
// loads.
void ModalController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto root = view();
  auto screen = root->superview();
  if (!screen) return;
  // A view can appear more than once; without this the earlier set would stay active beside the
  // new one.
  appkit::LayoutConstraint::deactivate(edges_);
  edges_ = {root->topAnchor().equalTo(screen->topAnchor()), root->leadingAnchor().equalTo(screen->leadingAnchor()),
            root->trailingAnchor().equalTo(screen->trailingAnchor()),
            root->bottomAnchor().equalTo(screen->bottomAnchor())};
  appkit::LayoutConstraint::activate(edges_);
}

void ModalController::present() {
  auto stack = stackManager_.lock();
  auto top = stack ? stack->topViewController() : nullptr;
  // With no screen to lie over, nothing is added, and a later `dismiss` finds no parent and does
  // nothing.
  if (!top) return;
  const auto& children = top->children();
  auto self = sharedAs<appkit::ViewController>();
  // Already up on this screen: a second call must not add the child again.
  if (std::find(children.begin(), children.end(), self) != children.end()) return;
  top->addChild(self);
  top->view()->addSubview(view());
}

void ModalController::configure(bool closable, const std::optional<std::string>& imageName,
                                const std::optional<std::string>& title,
                                const std::optional<std::string>& description,
                                const std::optional<std::string>& buttonTitle) {
  // Loads the view if need be: `descriptionHeight_` is made in `viewDidLoad` and is still null
  // before that.
  view();
  closeButton_->setHidden(!closable);
  // A name that finds no image is treated like no name, so the dialog falls back to the layout
  // without an image.
  auto image = imageName ? quartz::Image::named(*imageName) : nullptr;
  if (image) {
    imageView_->setImage(std::move(image));
    imageView_->setHidden(false);
    // Closes the description area at once; `fitDescription` later comes to the same 0 because the
    // image is shown.
    descriptionHeight_->setConstant(0.0);
  } else {
    descriptionHeight_->setConstant(descriptionHeightWithoutImage);
    imageView_->setHidden(true);
  }
  // Titles and descriptions may come from the provider's records: they
  // are set as plain text, never read as markup.
  if (title) titleField_->setStringValue(*title);
  // A missing title leaves the old text in the hidden field, so the measuring below goes by the
  // hidden flags and not by the strings.
  titleField_->setHidden(!title);
  if (description) descriptionField_->setStringValue(*description);
  descriptionField_->setHidden(!description);
  descriptionScroll_->setHidden(!description);
  // A new text is read from its first line.
  descriptionScroll_->scrollTo({0, 0});
  // New text does not resize the root, so a layout pass is asked for to fit the description again.
  view()->setNeedsLayout(true);
  if (!buttonTitle) {
    actionButton_->setHidden(true);
    return;
  }
  actionButton_->setTitle(*buttonTitle);
  actionButton_->setHidden(false);
  // Normal and highlight get the same colour, so a press does not change the fill.
  const auto colour = closable ? green : orange;
  actionButton_->setBackgroundNormalColor(colour);
  actionButton_->setBackgroundHighlightColor(colour);
}

// Measures the text at the dialog's width, limits the height to the room there is and lets the
// rest scroll. It runs in every layout pass, so it writes only values that differ; otherwise each
// pass could call for another.
void ModalController::fitDescription() {
  auto root = view();
  const double width = root->bounds().width() - 2 * sideInset;
  // Before the root has a size, taking off the two insets leaves a negative width.
  if (width <= 0) return;
  // This is a height in points, not a count of lines, rounded up so that a fraction does not cut
  // the last line.
  const double lines =
      descriptionField_->isHidden()
          ? 0.0
          : std::ceil(
                quartz::measureWrappedText(descriptionField_->stringValue(), descriptionField_->font(), width)
                    .size.height);
  // An image dialog keeps its description area closed.
  const double base = imageView_->isHidden() ? descriptionHeightWithoutImage : 0.0;
  // Say the base is 100 and the room 180: text 40 high gets 100, 150 gets 150, and 300 gets 180
  // and scrolls. The inner max keeps the upper limit from falling below the base, which
  // `std::clamp` does not allow.
  const double height =
      base == 0.0 ? 0.0 : std::clamp(lines, base, std::max(base, descriptionRoom(root->bounds().height())));
  if (descriptionHeight_->constant() != height) descriptionHeight_->setConstant(height);
  // At least as high as the area and as high as the text if that is more; in the example above,
  // 300 in an area of 180.
  const appkit::Rect page{0, 0, width, std::max(height, lines)};
  if (descriptionField_->frame() == page) return;
  descriptionField_->setFrame(page);
  descriptionScroll_->documentView()->setFrame(page);
}

// Gives the height the description may take without pushing the controls past the edge margins;
// hidden controls take no room. With 100 needed above and 80 below in a dialog 400 high it is 400
// - 2 * 100 = 200. A low dialog can make it negative, which the caller's max absorbs.
double ModalController::descriptionRoom(double dialogHeight) const {
  double above = closeButton_->isHidden() ? edgeMargin : 11.0 + closeSize.height + edgeMargin;
  if (!titleField_->isHidden()) above += titleHeight + 18.0;
  const double below = actionButton_->isHidden() ? edgeMargin : 24.0 + buttonHeight + edgeMargin;
  // The description stays centred, so the fuller side sets the room.
  return dialogHeight - 2 * std::max(above, below);
}

void ModalController::dismiss() {
  // The parent tells whether the dialog is up, so a second call does nothing.
  if (!parent()) return;
  view()->removeFromSuperview();
  appkit::LayoutConstraint::deactivate(edges_);
  // Emptied so that the next appearance does not hold on to constraints tied to the old screen.
  edges_.clear();
  // Comes last, as the parent's hold on this controller may be the last one.
  removeFromParent();
}

}  // namespace vessora
