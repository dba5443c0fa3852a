/*
 * Builds a panel of fixed height with a caption, two lines of text, a map and an arrow between two
 * rules. It stays hidden until show fills in the texts, and hide puts it away again. Clicks go to
 * the output, which is also asked to refresh whenever the view gains a superview. setupViews has
 * to run before setupConstraints and show, because both use the subviews it makes.
 */
#include "servers/screens/server_panel_view.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/image.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

constexpr quartz::Color kRule = quartz::Color::rgb255(25, 33, 71);
constexpr quartz::Color kHeaderText = quartz::Color::rgb255(61, 69, 111);
constexpr quartz::Color kHeaderBackground = quartz::Color::rgb255(21, 25, 53);

// A line limit of 0 means no limit, so a caller that wants long text cut off sets a line break
// mode itself. The autoresizing mask is off here and in the helpers below, since the constraints
// it would generate can clash with those of setupConstraints.
std::shared_ptr<appkit::TextField> makeField(const char* font, double size, quartz::Color colour) {
  auto field = appkit::make<appkit::TextField>();
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setBezeled(false);
  field->setEditable(false);
  field->setSelectable(false);
  field->setUsesSingleLineMode(false);
  field->setMaximumNumberOfLines(0);
  field->setFocusRingType(appkit::FocusRingType::none);
  field->setAlignment(appkit::TextAlignment::left);
  field->setDrawsBackground(false);
  field->setFont(quartz::Font::namedOrSystem(font, size));
  field->setTextColor(colour);
  return field;
}

std::shared_ptr<appkit::View> makeRule() {
  auto rule = appkit::make<appkit::View>();
  rule->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The layer has to be asked for first, as the next line needs one to colour.
  rule->setWantsLayer(true);
  rule->layer()->setBackgroundColor(kRule);
  return rule;
}

std::shared_ptr<ImageView> makeImage(const char* name) {
  auto image = appkit::make<ImageView>();
  image->setTranslatesAutoresizingMaskIntoConstraints(false);
  image->setImage(quartz::Image::named(name));
  // The picture keeps its proportions, so it fills its frame only if it has the same shape.
  image->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  image->setUseHandCursor(false);
  return image;
}

}  // namespace

ServerPanelView::ServerPanelView(std::shared_ptr<ServerPanelViewOutput> output) : output_(std::move(output)) {}

void ServerPanelView::setUp() {
  View::setUp();
  // The view keeps this action itself, so a strong pointer to the view inside it would be a cycle
  // that never lets the view go.
  setOnAction(appkit::weakAction(sharedAs<ServerPanelView>(), [](ServerPanelView& self) {
    if (self.output_) self.output_->didClick();
  }));
}

void ServerPanelView::setupViews() {
  setHidden(true);
  setTranslatesAutoresizingMaskIntoConstraints(false);

  topLine_ = makeRule();
  // Added before the caption so that the caption is drawn on top of it.
  addSubview(topLine_);
  headerField_ = makeField("Spartan-Medium", 12, kHeaderText);
  // The opaque background covers the stretch of rule behind the caption, which makes the gap the
  // caption sits in.
  headerField_->setDrawsBackground(true);
  headerField_->setBackgroundColor(kHeaderBackground);
  headerField_->setStringValue(system::Bundle::main()->localizedString("serverlist.location.selected"));
  addSubview(headerField_);
  // A name longer than its room beside the map ends in an ellipsis
  // rather than in half a letter.
  countryField_ = makeField("Spartan-Bold", 12, quartz::Color::white());
  countryField_->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  addSubview(countryField_);
  cityField_ = makeField("Spartan-Light", 12, quartz::Color::white());
  cityField_->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  addSubview(cityField_);
  mapView_ = makeImage("map.serverlist");
  addSubview(mapView_);
  arrowView_ = makeImage("countryArrowRight");
  addSubview(arrowView_);
  bottomLine_ = makeRule();
  addSubview(bottomLine_);
}

// Down the 87 points, the caption takes 0 to 16, the top rule 8 to 10, the map 16 to 81 and the
// bottom rule 85 to 87. The country ends at the map's centre, 48.5, and the city starts at 53.5.
void ServerPanelView::setupConstraints() {
  // Widths are settled from the right edge: 21 of margin, 7 of arrow, 14 of gap, 113 of map and 21
  // of gap leave the texts the panel's width less 198, or 122 in a panel 320 wide.
  appkit::LayoutConstraint::activate({
      heightAnchor().equalToConstant(panelHeight),
      headerField_->topAnchor().equalTo(topAnchor()),
      headerField_->leadingAnchor().equalTo(leadingAnchor(), 22),
      headerField_->widthAnchor().equalToConstant(110),
      headerField_->heightAnchor().equalToConstant(16),
      topLine_->leadingAnchor().equalTo(leadingAnchor()),
      topLine_->trailingAnchor().equalTo(trailingAnchor()),
      topLine_->centerYAnchor().equalTo(headerField_->centerYAnchor(), 1),
      topLine_->heightAnchor().equalToConstant(2),
      mapView_->topAnchor().equalTo(topLine_->bottomAnchor(), 6),
      mapView_->widthAnchor().equalToConstant(113),
      mapView_->heightAnchor().equalToConstant(65),
      countryField_->bottomAnchor().equalTo(mapView_->centerYAnchor()),
      countryField_->leadingAnchor().equalTo(headerField_->leadingAnchor()),
      countryField_->trailingAnchor().equalTo(mapView_->leadingAnchor(), -21),
      cityField_->topAnchor().equalTo(countryField_->bottomAnchor(), 5),
      cityField_->leadingAnchor().equalTo(headerField_->leadingAnchor()),
      cityField_->trailingAnchor().equalTo(mapView_->leadingAnchor(), -21),
      arrowView_->centerYAnchor().equalTo(mapView_->centerYAnchor()),
      arrowView_->leadingAnchor().equalTo(mapView_->trailingAnchor(), 14),
      arrowView_->trailingAnchor().equalTo(trailingAnchor(), -21),
      arrowView_->widthAnchor().equalToConstant(7),
      arrowView_->heightAnchor().equalToConstant(12),
      bottomLine_->leadingAnchor().equalTo(leadingAnchor()),
      bottomLine_->trailingAnchor().equalTo(trailingAnchor()),
      bottomLine_->heightAnchor().equalToConstant(2),
      bottomLine_->bottomAnchor().equalTo(bottomAnchor()),
  });
}

void ServerPanelView::enableSelection() {
  setUseHandCursor(true);
  // The check lets this be called before setupViews has made the arrow.
  if (arrowView_) arrowView_->setHidden(false);
}

void ServerPanelView::show(const std::string& country, const std::string& city) {
  countryField_->setStringValue(country);
  cityField_->setStringValue(city);
  setHidden(false);
}

void ServerPanelView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  // This also runs when the view is taken out of its parent, and then there is no superview and
  // nothing to refresh.
  if (superview() && output_) output_->refresh();
}

}  // namespace vessora
