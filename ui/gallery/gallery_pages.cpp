/*
 * Builds sample pages of the kit's controls and lists them, together with the pages of the sibling
 * gallery files, in one table. A builder gets its page's size from that table, makes a window,
 * fills it with controls in chosen states and returns it to be drawn. Where a control animates,
 * the builder moves the manual clock on before returning, so the picture shows a settled or chosen
 * moment. Positions are written by hand for the size in the table and are measured from the bottom
 * left, so changing a size means checking the numbers in its builder.
 */
#include "ui/gallery/gallery_pages.h"

#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/dispatch/clock.h"
#include "ui/controls/indicators/activity_indicator.h"
#include "ui/controls/views/background_view.h"
#include "ui/controls/indicators/bell_circle_view.h"
#include "ui/controls/views/bottom_view.h"
#include "ui/controls/buttons/drop_button.h"
#include "ui/controls/buttons/drop_down_button.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"
#include "ui/controls/text_fields/password_text_field.h"
#include "ui/controls/buttons/label_segment.h"
#include "ui/controls/indicators/progress_view.h"
#include "ui/controls/indicators/vessora_loader.h"
#include "ui/gallery/gallery_canvas.h"
#include "ui/gallery/gallery_pages_frames.h"
#include "ui/gallery/gallery_pages_selection.h"
#include "ui/gallery/gallery_pages_text_fields.h"
#include "ui/menu/checkmark_view.h"
#include "ui/menu/configuration.h"
#include "ui/menu/control.h"
#include "ui/menu/menu.h"

namespace vessora::gallery {

namespace {

using appkit::Rect;
using quartz::Color;

// Changes the line width alone and leaves the rest of the look to the base configuration. Only the
// checkmarks of menuPieces use it; the hovered row there gets a plain MenuConfiguration.
struct VisibleCheckmark : MenuConfiguration {
  double checkmarkLineWidth() const override { return 2.0; }
};

// Three loaders, set up alike in the loop, show the resting, connecting and connected states. They
// part ways only after the loop, when two of them are told to animate.
std::shared_ptr<appkit::Window> connectButtons(appkit::Size size) {
  auto w = pageWindow(size);
  auto resting = appkit::make<VessoraLoader>(Rect{}, false);
  auto connecting = appkit::make<VessoraLoader>(Rect{}, false);
  auto connected = appkit::make<VessoraLoader>(Rect{}, false);
  double x = 20;
  for (const auto& loader : {resting, connecting, connected}) {
    loader->setBackCircleColor(Color::rgb255(46, 51, 80));
    loader->setHasShadow(true);
    loader->setArcWidth(3.0);
    // Slots are 140 apart and the loader sits 15 into its slot, giving x = 35, 175 and 315. The
    // last one ends at 395, inside the page's width of 420.
    place(w, loader, {x + 15, 30, 80, 80});
    // The loaders are made with an empty rect and get their size from place, so layout runs here,
    // before the rotation starts.
    loader->layoutSubtreeIfNeeded();
    loader->startRotation(false);
    x += 140;
  }
  connecting->connecting = true;
  connecting->animateConnecting({});
  connected->animateConnected();
  // The loaders run on the one clock, so a single step of 2.5 seconds brings each to the stage it
  // has reached by then.
  advance(2.5);
  return w;
}

std::shared_ptr<appkit::Window> indicators(appkit::Size size) {
  auto w = pageWindow(size);
  // The lines layer takes its frame from the view's once, when it is made,
  // so each indicator is made at the origin of a holder of its own.
  double x = 20;
  for (double progress : {0.0, 0.5}) {
    auto holder = appkit::make<appkit::View>();
    place(w, holder, {x, 60, 40, 40});
    auto indicator = appkit::make<ActivityIndicator>(Rect{0, 0, 40, 40});
    indicator->setColor(Color::white());
    // A progress of 0 here means an indicator left in the mode it was made in, not a determinate
    // one standing at zero. Only the 0.5 pass turns the indeterminate mode off, and it does so
    // before setting the progress.
    if (progress > 0) {
      indicator->setIndeterminate(false);
      indicator->setProgress(progress);
    }
    // The indicator joins a holder that already has its place, so its own frame stays at the
    // origin. The holders stand at x = 20 and 80.
    holder->addSubview(indicator);
    x += 60;
  }
  auto bar = appkit::make<ProgressView>();
  bar->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(w, bar, {20, 20, 320, 20});
  // Asked for first, because the next line colours the view's layer.
  bar->setWantsLayer(true);
  bar->layer()->setBackgroundColor(Color::rgb255(46, 51, 80));
  bar->setProgressColor(Color::rgb255(40, 215, 153));
  bar->setTextColor(Color::white());
  bar->setTextFont(quartz::Font::system(11));
  bar->setText("7.5 GB left this month");
  bar->setProgress(0.25);
  advance(0.3);
  return w;
}

std::shared_ptr<appkit::Window> menuPieces(appkit::Size size) {
  auto w = pageWindow(size);
  auto table = std::make_shared<VisibleCheckmark>();
  double x = 20;
  for (double side : {20.0, 40.0}) {
    // The step is the checkmark's side plus 20, so the small one stands at x = 20 and the large
    // one at 60. The large one ends at 100, clear of the row that starts at 140.
    auto check = appkit::make<CheckmarkView>(table);
    place(w, check, {x, 30, side, side});
    check->layoutSubtreeIfNeeded();
    check->animateCheckmark(0);
    x += side + 20;
  }
  auto hovered = appkit::make<Control>(MenuConfiguration());
  place(w, hovered, {140, 35, 140, 30});
  hovered->layoutSubtreeIfNeeded();
  // Hovering is brought about by handing the row an entered event directly, with no real pointer.
  // The point (150, 40) lies inside the row's frame, which spans x 140 to 280 and y 35 to 65.
  hovered->mouseEntered(appkit::Event::mouse(appkit::EventType::mouseEntered, w, {150, 40}));
  advance(0.3);
  return w;
}

std::shared_ptr<appkit::Window> drawnViews(appkit::Size size) {
  auto w = pageWindow(size);
  auto background = BackgroundView::withColor(Color::rgb255(25, 33, 70));
  background->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(w, background, {20, 60, 120, 40});
  place(w, appkit::make<BellCircleView>(Rect{}), {160, 70, 16, 16});
  auto bar = appkit::make<BottomView>();
  // A plain field rather than a setter, filled in before the view joins the window.
  bar->backgroundColor = Color::rgb255(71, 80, 130);
  place(w, bar, {20, 10, 260, 36});
  return w;
}

std::shared_ptr<appkit::Window> textPieces(appkit::Size size) {
  auto w = pageWindow(size);
  auto link = appkit::make<HyperlinkTextField>(Rect{}, quartz::Font::system(13), appkit::TextAlignment::left);
  link->setTranslatesAutoresizingMaskIntoConstraints(true);
  link->setup("Forgot password?", true, std::nullopt, std::nullopt);
  place(w, link, {20, 80, 200, 20});
  LabelSegment::Style style;
  style.normalTextColor = Color::rgb255(122, 134, 190);
  style.selectedTextColor = Color::white();
  style.selectedBackgroundColor = Color::rgb255(71, 80, 130);
  auto segments = LabelSegment::segments({"General", "Connection", "Account"}, 1, style);
  double x = 20;
  for (size_t i = 0; i < segments.size(); ++i) {
    // No SegmentedControl is involved here: the page itself picks the view for each state, the
    // selected one for index 1 (Connection) and the normal one for the other two.
    auto view = i == 1 ? segments[i]->selectedView() : segments[i]->normalView();
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    // The views start at x = 20, 115 and 210, so the last ends at 300 in a page 320 wide.
    place(w, view, {x, 20, 90, 30});
    x += 95;
  }
  return w;
}

// One paragraph of runs in several faces, narrow enough to wrap inside a
// run and where runs meet ("**bold**ly", a link with its full stop).
std::shared_ptr<appkit::Window> textFlow(appkit::Size size) {
  auto w = pageWindow(size);
  const auto regular = quartz::Font::namedOrSystem("Spartan-Regular", 13);
  const auto bold = quartz::Font::namedOrSystem("Spartan-Bold", 13);
  const Color text = Color::rgb255(122, 134, 190);
  // Runs are joined exactly as written, so the spaces between words must be inside the strings.
  // "bold" and "ly fast" have none between them because they form one word in two faces.
  appkit::AttributedString paragraph;
  paragraph.runs = {{"Our ", regular, text},
                    {"new servers", bold, text},
                    {" in Lisbon are ", regular, text},
                    {"bold", bold, text},
                    {"ly fast. Read more on ", regular, text},
                    {"our blog", regular, Color::white(), "https://example.org/blog", true},
                    {". Plain words follow to the end of the paragraph.", regular, text}};
  auto view = appkit::make<appkit::TextView>();
  // The padding applies at both ends of a line. In a page 240 wide the view is 210 wide, which
  // leaves 200 for text.
  view->setLineFragmentPadding(5);
  place(w, view, {15, 10, size.width - 30, size.height - 20});
  view->setAttributedString(paragraph);
  return w;
}

std::shared_ptr<appkit::Window> buttons(appkit::Size size) {
  auto w = pageWindow(size);
  double x = 20;
  // Each pass makes one column, a flat button above a drop button, first off at x = 20 and then on
  // at x = 180.
  for (auto state : {appkit::ControlState::off, appkit::ControlState::on}) {
    // Both buttons of a column get their frame when made, so they are added to the content view
    // directly instead of through place.
    auto flat = appkit::make<FlatButton>(Rect{x, 80, 120, 36});
    flat->setCornerRadius(18);
    flat->setBackgroundNormalColor(Color::rgb255(71, 80, 130));
    flat->setBackgroundHighlightColor(Color::rgb255(94, 215, 117));
    flat->setTitleNormalColor(Color::white());
    flat->setFont(quartz::Font::system(14));
    flat->setTitle("Log in");
    flat->setState(state);
    flat->setTranslatesAutoresizingMaskIntoConstraints(true);
    w->contentView()->addSubview(flat);
    auto drop = appkit::make<DropButton>(Rect{x, 30, 140, 36});
    drop->setCornerRadius(20);
    drop->setBackgroundNormalColor(Color::rgb255(46, 51, 80));
    drop->setTitleNormalColor(Color::white());
    drop->setFont(quartz::Font::system(14));
    drop->setTitle("Automatic");
    drop->setImage(DropDownButton::arrowImage(false));
    drop->setImagePosition(appkit::ImagePosition::imageRight);
    drop->setState(state);
    drop->setTranslatesAutoresizingMaskIntoConstraints(true);
    w->contentView()->addSubview(drop);
    x += 160;
  }
  // The two sort buttons stand to the right of the columns: the second drop button ends at 320,
  // and these span 340 to 410 in a page 420 wide.
  auto sort = appkit::make<DropDownButton>("Name", true, true);
  sort->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(w, sort, {340, 90, 70, 16});
  auto latency = appkit::make<DropDownButton>("Latency", false, false);
  latency->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(w, latency, {340, 60, 70, 16});
  advance(0.5);
  return w;
}

std::shared_ptr<appkit::Window> passwords(appkit::Size size) {
  auto w = pageWindow(size);
  double y = 60;
  for (bool visible : {false, true}) {
    auto field = appkit::make<PasswordTextField>();
    // The field has to be in the window before its constraints are activated, since a constraint
    // between two views needs a common ancestor.
    w->contentView()->addSubview(field);
    field->setStringValue("correct horse");
    field->setTextColor(Color::white());
    field->setDrawsBackground(false);
    field->setBezeled(false);
    // Offsets from a bottom anchor grow downwards, so -y lifts the field above the edge. With y =
    // 60 and then 15, the fields, each 30 high, fit in a page 110 high.
    appkit::LayoutConstraint::activate({
        field->leadingAnchor().equalTo(w->contentView()->leadingAnchor(), 20),
        field->bottomAnchor().equalTo(w->contentView()->bottomAnchor(), -y),
        field->widthAnchor().equalToConstant(260),
        field->heightAnchor().equalToConstant(30),
    });
    // The readable form is reached by clicking the field's own button, as a user would, once the
    // text is in and the field is constrained.
    if (visible) field->visibilityButton()->performClick();
    y -= 45;
  }
  return w;
}

std::shared_ptr<appkit::Window> openMenu(appkit::Size size) {
  auto menu = std::make_shared<Menu>(std::string("Protocol"), std::vector<WindowMenuItem>{},
                                     std::make_shared<MenuConfiguration>());
  for (const char* title : {"Automatic", "IKEv2", "OpenVPN", "WireGuard"}) {
    // A default item with only a title is an enabled row without an action, and it has an id of
    // its own.
    WindowMenuItem item;
    item.title = title;
    menu->append(item);
  }
  return menuPage(menu, 2, size);
}

}  // namespace

// The table is built on the first call and shared by reference afterwards. Pages are drawn in this
// order, and a page's name becomes its file name, so two pages with one name would overwrite each
// other's picture.
const std::vector<Page>& pages() {
  static const std::vector<Page> all{
      {"connect-button", {420, 140}, connectButtons},
      {"indicators", {360, 120}, indicators},
      {"menu-pieces", {300, 100}, menuPieces},
      {"drawn-views", {300, 120}, drawnViews},
      {"text", {320, 120}, textPieces},
      {"text-flow", {240, 110}, textFlow},
      {"buttons", {420, 130}, buttons},
      {"password", {300, 110}, passwords},
      {"menu", {160, 145}, openMenu},
      {"frames", {320, 160}, frames},
      {"menu-separator", {160, 99}, menuWithSeparator},
      {"segmented-control", {340, 120}, segmentedControls},
      {"switches", {200, 120}, switches},
      {"radio-buttons", {200, 100}, radioButtons},
      {"input-fields", {430, 195}, inputFields},
      {"search", {260, 100}, searchBoxes},
  };
  return all;
}

}  // namespace vessora::gallery
