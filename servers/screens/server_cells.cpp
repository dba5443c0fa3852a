/*
 * Lays out and fills the three kinds of row in the server list: cities, countries and the free
 * plan's notice. A constructor only stores the values; setupViews creates the subviews and then
 * calls configure, which puts the values on show. setupConstraints and later configure calls rely
 * on those subviews, so setupViews has to run first. Reused cells go through configure again, and
 * the city and country cells remember which images they show to avoid looking them up twice.
 */
#include "servers/screens/server_cells.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/quartz/image.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

namespace {

constexpr quartz::Color kTitle = quartz::Color::rgb255(124, 134, 186);
constexpr quartz::Color kHoverBackground = quartz::Color::rgb255(64, 71, 110);
constexpr quartz::Color kNoticeText = quartz::Color::rgb255(122, 134, 190);
constexpr quartz::Color kNoticeBackground = quartz::Color::rgb255(45, 51, 82);

// Strips a text field down to a plain one-line label: no editing, selection, frame, background or
// focus ring. The autoresizing mask is turned off because each cell positions its labels by
// constraints, and namedOrSystem allows for the named font being absent.
void styleLabel(appkit::TextField& field, const char* font, double size, quartz::Color colour) {
  field.setTranslatesAutoresizingMaskIntoConstraints(false);
  field.setEditable(false);
  field.setSelectable(false);
  field.setUsesSingleLineMode(true);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.setFocusRingType(appkit::FocusRingType::none);
  field.setFont(quartz::Font::namedOrSystem(font, size));
  field.setTextColor(colour);
}

// The image keeps its proportions inside the box that the cell's constraints give it, growing or
// shrinking as needed.
std::shared_ptr<ImageView> makeImage() {
  auto image = appkit::make<ImageView>();
  image->setTranslatesAutoresizingMaskIntoConstraints(false);
  image->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  return image;
}

std::shared_ptr<appkit::View> makeBottomLine() {
  auto line = appkit::make<appkit::View>();
  line->setTranslatesAutoresizingMaskIntoConstraints(false);
  return line;
}

}  // namespace

// City.

CityServerCell::CityServerCell(std::string city, ServerListCityRecord::LatencyType latency)
    : city_(std::move(city)), latency_(latency) {}

std::string CityServerCell::latencyImageName(ServerListCityRecord::LatencyType latency) {
  return std::string("Latency-") + latencyName(latency);
}

void CityServerCell::setupViews() {
  setHoverEnabled(true);
  locationImage_ = makeImage();
  locationImage_->setImage(quartz::Image::named("pinLocation"));
  titleField_ = appkit::make<DynamicTextField>();
  styleLabel(*titleField_, "Spartan-Medium", 13, kTitle);
  titleField_->fontName = "Spartan-Medium";
  latencyImage_ = makeImage();
  bottomLine_ = makeBottomLine();
  addSubview(locationImage_);
  addSubview(titleField_);
  addSubview(latencyImage_);
  addSubview(bottomLine_);
  // Has to come last, since configure writes to the title and the latency image. It receives the
  // cell's own members by reference and assigns them to themselves, which leaves them unchanged.
  configure(city_, latency_);
}

// The title starts at 57 + 13 + 23 = 93. The latency image is held to the right edge and the gap
// before it is only a minimum, so in a cell 320 wide the image starts at 320 - 58 - 15 = 247 and
// the title may reach 224.
void CityServerCell::setupConstraints() {
  appkit::LayoutConstraint::activate({
      locationImage_->widthAnchor().equalToConstant(13),
      locationImage_->heightAnchor().equalToConstant(18),
      locationImage_->centerYAnchor().equalTo(centerYAnchor()),
      locationImage_->leadingAnchor().equalTo(leadingAnchor(), 57),
      titleField_->leadingAnchor().equalTo(locationImage_->trailingAnchor(), 23),
      titleField_->centerYAnchor().equalTo(centerYAnchor()),
      titleField_->heightAnchor().equalToConstant(20),
      latencyImage_->widthAnchor().equalToConstant(15),
      latencyImage_->heightAnchor().equalToConstant(20),
      latencyImage_->leadingAnchor().greaterThanOrEqualTo(titleField_->trailingAnchor(), 23),
      latencyImage_->centerYAnchor().equalTo(centerYAnchor()),
      latencyImage_->trailingAnchor().equalTo(trailingAnchor(), -58),
      bottomLine_->leadingAnchor().equalTo(leadingAnchor()),
      bottomLine_->trailingAnchor().equalTo(trailingAnchor()),
      bottomLine_->bottomAnchor().equalTo(bottomAnchor()),
      bottomLine_->heightAnchor().equalToConstant(1),
  });
}

void CityServerCell::configure(const std::string& city, ServerListCityRecord::LatencyType latency) {
  city_ = city;
  latency_ = latency;
  titleField_->setStringValue(city);
  // Images are looked up in the bundle's files: a cell handed to the next
  // row of the same class keeps the picture it already shows.
  if (auto name = latencyImageName(latency); name != latencyImageShown_) {
    latencyImageShown_ = std::move(name);
    latencyImage_->setImage(quartz::Image::named(latencyImageShown_));
  }
  // A cell handed to another row starts unlit; the pointer lights it again.
  if (hovered_) hoverChanged(false);
}

// trackingArea_ remembers the area in use, so that each update replaces it instead of adding
// another beside it.
void CityServerCell::updateTrackingAreas() {
  View::updateTrackingAreas();
  replaceTrackingArea(*this, trackingArea_);
}

// Called for the pointer and also by configure, which uses it to put out a reused cell. Both
// colours are set in both directions, so leaving restores exactly what setupViews chose for the
// title.
void CityServerCell::hoverChanged(bool inside) {
  hovered_ = inside;
  // The background is painted by the layer, so the layer must be asked for before it is used.
  setWantsLayer(true);
  layer()->setBackgroundColor(inside ? kHoverBackground : quartz::Color::clear());
  titleField_->setTextColor(inside ? quartz::Color::white() : kTitle);
}

// Country.

CountryServerCell::CountryServerCell(std::string flag, std::string country, bool expanded)
    : flag_(std::move(flag)), country_(std::move(country)), expanded_(expanded) {}

void CountryServerCell::setupViews() {
  flagImage_ = makeImage();
  titleField_ = appkit::make<appkit::TextField>();
  styleLabel(*titleField_, "Spartan-SemiBold", 14, kTitle);
  arrowImage_ = makeImage();
  bottomLine_ = makeBottomLine();
  addSubview(flagImage_);
  addSubview(titleField_);
  addSubview(arrowImage_);
  addSubview(bottomLine_);
  // Runs after all the subviews exist, because configure writes to the flag, the title and the
  // arrow without checking them.
  configure(flag_, country_, expanded_);
}

// The title starts at 14 + 20 + 23 = 57, in line with the pin of the city rows. Both gaps around
// it are fixed, so it takes all the width left over: in a cell 320 wide the arrow starts at 282
// and the title runs from 57 to 259.
void CountryServerCell::setupConstraints() {
  appkit::LayoutConstraint::activate({
      flagImage_->widthAnchor().equalToConstant(20),
      flagImage_->heightAnchor().equalToConstant(20),
      flagImage_->centerYAnchor().equalTo(centerYAnchor()),
      flagImage_->leadingAnchor().equalTo(leadingAnchor(), 14),
      titleField_->leadingAnchor().equalTo(flagImage_->trailingAnchor(), 23),
      titleField_->centerYAnchor().equalTo(centerYAnchor()),
      titleField_->heightAnchor().equalToConstant(20),
      arrowImage_->widthAnchor().equalToConstant(12),
      arrowImage_->heightAnchor().equalToConstant(7),
      arrowImage_->leadingAnchor().equalTo(titleField_->trailingAnchor(), 23),
      arrowImage_->centerYAnchor().equalTo(centerYAnchor()),
      arrowImage_->trailingAnchor().equalTo(trailingAnchor(), -26),
      bottomLine_->leadingAnchor().equalTo(leadingAnchor()),
      bottomLine_->trailingAnchor().equalTo(trailingAnchor()),
      bottomLine_->bottomAnchor().equalTo(bottomAnchor()),
      bottomLine_->heightAnchor().equalToConstant(1),
  });
}

// Flag and arrow are compared with what is on show separately. When an open country is closed, the
// flag stays as it is and only the arrow image is looked up.
void CountryServerCell::configure(const std::string& flag, const std::string& country, bool expanded) {
  flag_ = flag;
  country_ = country;
  expanded_ = expanded;
  if (flag != flagShown_) {
    flagShown_ = flag;
    flagImage_->setImage(quartz::Image::named(flag));
  }
  titleField_->setStringValue(country);
  if (std::string arrow = expanded ? "countryArrowDown" : "countryArrowUp"; arrow != arrowImageShown_) {
    arrowImageShown_ = std::move(arrow);
    arrowImage_->setImage(quartz::Image::named(arrowImageShown_));
  }
}

void CountryServerCell::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  // This is also called when the cell is taken out of its superview, where there is nothing to do.
  // The stored constraint keeps a cell that is put back from gaining a second height.
  if (!superview() || heightConstraint_) return;
  heightConstraint_ = heightAnchor().equalToConstant(rowHeight);
  heightConstraint_->setActive(true);
}

// Notice.

InfoServerCell::InfoServerCell(std::string text) : text_(std::move(text)) {}

void InfoServerCell::setupViews() {
  // The layer has to be requested before its colour is set. The notice has no hover state, so the
  // colour is set just this once.
  setWantsLayer(true);
  layer()->setBackgroundColor(kNoticeBackground);
  lockImage_ = makeImage();
  lockImage_->setImage(quartz::Image::named("connection.lock"));
  textField_ = appkit::make<appkit::TextField>();
  styleLabel(*textField_, "Spartan-Medium", 10, kNoticeText);
  addSubview(lockImage_);
  addSubview(textField_);
  configure(text_);
}

// The text starts at 23 + 8 + 7 = 38. It has no trailing constraint, so nothing here limits its
// width.
void InfoServerCell::setupConstraints() {
  appkit::LayoutConstraint::activate({
      lockImage_->widthAnchor().equalToConstant(8),
      lockImage_->heightAnchor().equalToConstant(11),
      lockImage_->centerYAnchor().equalTo(centerYAnchor()),
      lockImage_->leadingAnchor().equalTo(leadingAnchor(), 23),
      textField_->leadingAnchor().equalTo(lockImage_->trailingAnchor(), 7),
      textField_->centerYAnchor().equalTo(centerYAnchor()),
      textField_->heightAnchor().equalToConstant(18),
  });
}

void InfoServerCell::configure(const std::string& text) {
  text_ = text;
  textField_->setStringValue(text);
}

}  // namespace vessora
