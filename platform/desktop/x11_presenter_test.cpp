#include "platform/desktop/x11_presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/popover.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/shape_layer.h"

namespace vessora::desktop {
namespace {

using namespace std::chrono_literals;
using appkit::Rect;

// Puts synthetic input into the test's X server, as a person would.
class FakeInput {
 public:
  FakeInput() : conn_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~FakeInput() { xcb_disconnect(conn_); }

  void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
  void click(int x, int y) {
    moveTo(x, y);
    press(1);
    release(1);
  }
  void press(int button) { fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button)); }
  void release(int button) { fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button)); }
  // X key codes: the kernel's scan codes plus 8.
  void key(std::uint8_t code) {
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
  }
  void keyDown(std::uint8_t code) { fake(XCB_KEY_PRESS, code); }
  void keyUp(std::uint8_t code) { fake(XCB_KEY_RELEASE, code); }
  // Where an X window is on the screen, in pixels.
  std::pair<int, int> origin(std::uint32_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr), &std::free);
    return g ? std::pair<int, int>{g->x, g->y} : std::pair<int, int>{-1, -1};
  }
  // Where an X window stands among the top-level windows, from the bottom.
  int stackingIndex(std::uint32_t window) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr), &std::free);
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (children[i] == window) return i;
    }
    return -1;
  }
  // A setting desktops keep on the root window, read at connection.
  void setResources(const std::string& text) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
    xcb_aux_sync();
  }

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_aux_sync();
  }
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_;
  xcb_window_t root_;
};

// Returns as soon as `done` holds; the limit only ends a broken test, and a
// loaded machine stretches the server's round trips far.
bool eventually(const std::function<bool()>& done) { return dispatch::MainRunLoop::runUntil(done, 30s); }

// Pixels whose channels differ by more than `tolerance`, by default a
// rounding step.
double differingShare(const quartz::Bitmap& a, const quartz::Bitmap& b, int tolerance = 8) {
  if (a.width != b.width || a.height != b.height) return 1;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int x = static_cast<int>((a.pixels[i] >> shift) & 0xff), y = static_cast<int>((b.pixels[i] >> shift) & 0xff);
      if (std::abs(x - y) > tolerance) {
        ++differ;
        break;
      }
    }
  }
  return static_cast<double>(differ) / static_cast<double>(a.pixels.size());
}

quartz::Bitmap expected(appkit::Window& window, double scale) {
  auto rendered = appkit::renderWindow(window, scale);
  EXPECT_TRUE(rendered);
  quartz::Bitmap bitmap = rendered ? *rendered : quartz::Bitmap{};
  for (auto& p : bitmap.pixels) p = X11Presenter::onBackdrop(p);
  return bitmap;
}

class X11PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appkit::Application::resetShared();
    input_.setResources(resources());
    auto connected = X11Presenter::connect();
    ASSERT_TRUE(connected) << connected.error().description();
    presenter_ = *connected;
  }
  void TearDown() override {
    presenter_.reset();
    appkit::Application::resetShared();
    dispatch::MainRunLoop::runUntilIdle();
  }
  virtual std::string resources() const { return ""; }

  // A titled window with a button and a text field.
  std::shared_ptr<appkit::Window> showForm() {
    auto window = appkit::make<appkit::Window>(Rect{100, 150, 320, 200}, appkit::style::titled);
    window->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
    log_ = std::make_shared<appkit::test::ActionLog>();
    button_ = appkit::Button::withTitle("Connect", log_->action());
    button_->setFrame({110, 30, 100, 32});
    field_ = appkit::TextField::textFieldWithString("");
    field_->setFrame({20, 120, 280, 24});
    window->contentView()->addSubview(button_);
    window->contentView()->addSubview(field_);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(eventually([&] { return presenter_->isMapped(*window); }));
    return window;
  }

  // Where a point of a window's content is on the X screen, in pixels.
  std::pair<int, int> onScreen(const appkit::Window& window, appkit::Point local) const {
    const double s = presenter_->scale();
    const appkit::Point p = window.convertPointToScreen(local);
    return {static_cast<int>(p.x * s), static_cast<int>((appkit::Screen::main().frame().maxY() - p.y) * s)};
  }

  void clickAt(const appkit::Window& window, appkit::Point local) {
    const auto [x, y] = onScreen(window, local);
    input_.click(x, y);
  }

  FakeInput input_;
  std::shared_ptr<X11Presenter> presenter_;
  std::shared_ptr<appkit::test::ActionLog> log_;
  std::shared_ptr<appkit::Button> button_;
  std::shared_ptr<appkit::TextField> field_;
};

TEST_F(X11PresenterTest, TheWindowOnScreenIsTheRenderersPictureAndFollowsChanges) {
  auto window = showForm();
  auto shot = presenter_->capture(*window);
  ASSERT_TRUE(shot);
  EXPECT_LT(differingShare(*shot, expected(*window, 1)), 0.005);

  // A change reaches the screen with the next batch of work, not before.
  const quartz::Bitmap before = *shot;
  button_->setTitle("Disconnect");
  field_->setStringValue("typed elsewhere");
  ASSERT_TRUE(eventually([&] {
    auto now = presenter_->capture(*window);
    return now && differingShare(*now, before) > 0.001;
  }));
  auto after = presenter_->capture(*window);
  ASSERT_TRUE(after);
  EXPECT_LT(differingShare(*after, expected(*window, 1)), 0.005);
}

TEST_F(X11PresenterTest, AClickReachesTheButtonsActionAndTypingReachesTheField) {
  auto window = showForm();
  clickAt(*window, {160, 46});
  ASSERT_TRUE(eventually([&] { return !log_->senders.empty(); }));
  EXPECT_EQ(log_->senders, (std::vector<std::shared_ptr<appkit::Object>>{button_}));

  clickAt(*window, {60, 132});
  ASSERT_TRUE(eventually([&] { return field_->isEditing(); }));
  constexpr std::uint8_t kShift = 50, kV = 55, kP = 33, kN = 57, kBackspace = 22, kReturn = 36;
  input_.keyDown(kShift);
  input_.key(kV);
  input_.keyUp(kShift);
  for (std::uint8_t code : {kP, kN, kN, kBackspace, kReturn}) input_.key(code);
  ASSERT_TRUE(eventually([&] { return !field_->isEditing(); }));
  EXPECT_EQ(field_->stringValue(), "Vpn");
}

// The keymap is read on a thread of its own once a window is first sent: a
// presenter let go before that reading ends must wait for it, not leave it
// reading from a connection already closed. The one kept then still types.
TEST_F(X11PresenterTest, APresenterLetGoWhileItsKeymapIsReadEndsAndTheNextStillTypes) {
  presenter_.reset();
  for (int i = 0; i < 5; ++i) {
    auto connected = X11Presenter::connect();
    ASSERT_TRUE(connected) << connected.error().description();
    auto window = appkit::make<appkit::Window>(Rect{100, 150, 120, 80}, appkit::style::titled);
    window->orderFront();
    (*connected)->flush();
    window->close();
  }
  auto connected = X11Presenter::connect();
  ASSERT_TRUE(connected) << connected.error().description();
  presenter_ = *connected;
  auto window = showForm();
  clickAt(*window, {60, 132});
  ASSERT_TRUE(eventually([&] { return field_->isEditing(); }));
  constexpr std::uint8_t kO = 32, kK = 45, kReturn = 36;
  for (std::uint8_t code : {kO, kK, kReturn}) input_.key(code);
  ASSERT_TRUE(eventually([&] { return !field_->isEditing(); }));
  EXPECT_EQ(field_->stringValue(), "ok");
}

// Frames drawn while nothing but `layer` is added: an open window must not
// keep a core busy redrawing a picture that does not change.
// A loaded machine draws fewer frames a second: a span long enough that a
// running animation's frames cannot fall to a handful.
int framesAfterSettling(const std::shared_ptr<X11Presenter>& presenter, const std::shared_ptr<quartz::Layer>& layer,
                        std::chrono::milliseconds span = 300ms) {
  auto window = appkit::make<appkit::Window>(Rect{100, 150, 200, 120}, appkit::style::borderless);
  window->orderFront();
  EXPECT_TRUE(eventually([&] { return presenter->isMapped(*window); }));
  window->layer()->addSublayer(layer);
  dispatch::MainRunLoop::runUntil([] { return false; }, 200ms);
  int frames = 0;
  presenter->setAfterFlush([&] { ++frames; });
  dispatch::MainRunLoop::runUntil([] { return false; }, span);
  presenter->setAfterFlush(nullptr);
  window->close();
  return frames;
}

std::shared_ptr<quartz::Layer> turning(double repeatCount, bool keptAfterEnd, const std::string& key = "spin") {
  auto layer = quartz::Layer::make();
  layer->setFrame({20, 20, 60, 60});
  layer->setBackgroundColor(quartz::Color::rgb255(40, 215, 153));
  auto spin = quartz::BasicAnimation::make("transform.rotation.z");
  spin->fromValue = 0.0;
  spin->toValue = 6.28;
  spin->duration = 0.1;
  spin->repeatCount = repeatCount;
  if (keptAfterEnd) {
    spin->removedOnCompletion = false;
    spin->fillMode = quartz::FillMode::forwards;
  }
  layer->addAnimation(spin, key);
  return layer;
}

TEST_F(X11PresenterTest, OnlyAVisibleRunningAnimationKeepsDrawingFrames) {
  EXPECT_GT(framesAfterSettling(presenter_, turning(quartz::Animation::infinity, false), 2s), 5);
  EXPECT_GT(framesAfterSettling(presenter_, turning(quartz::Animation::infinity, false, ""), 2s), 5) << "without a key";

  EXPECT_LE(framesAfterSettling(presenter_, turning(1, true)), 1) << "an animation kept after its end";

  auto hidden = turning(quartz::Animation::infinity, false);
  hidden->setHidden(true);
  EXPECT_LE(framesAfterSettling(presenter_, hidden), 1) << "an endless animation on a hidden layer";

  auto parent = quartz::Layer::make();
  parent->setHidden(true);
  parent->addSublayer(turning(quartz::Animation::infinity, false));
  EXPECT_LE(framesAfterSettling(presenter_, parent), 1) << "an endless animation under a hidden layer";
}

// A slow turn moves its ink a pixel and a half only every so often: no
// frame is drawn in between.
TEST_F(X11PresenterTest, ASlowTurnIsDrawnAsOftenAsItMovesAPixelAndAHalf) {
  auto slow = quartz::Layer::make();
  slow->setFrame({20, 20, 28, 28});  // corners 19.8 points from the centre
  slow->setBackgroundColor(quartz::Color::rgb255(40, 215, 153));
  auto spin = quartz::BasicAnimation::make("transform.rotation.z");
  spin->fromValue = 0.0;
  spin->toValue = 6.283185307179586;
  spin->duration = 6.283185307179586 * 4;  // a quarter of a radian a second: 4.9 pixels
  spin->repeatCount = quartz::Animation::infinity;
  slow->addAnimation(spin, "spin");
  // Six or seven in two seconds; a loaded machine draws fewer, never more.
  const int frames = framesAfterSettling(presenter_, slow, 2000ms);
  EXPECT_GE(frames, 2);
  EXPECT_LE(frames, 9);
}

// Frames drawn only where a layer turns land where they belong: what the
// server holds is the whole picture.
TEST_F(X11PresenterTest, FramesOfATurningLayerAddUpToTheWholePicture) {
  auto window = showForm();
  auto arm = quartz::Layer::make();
  arm->setFrame({230, 40, 70, 14});
  arm->setBackgroundColor(quartz::Color::rgb255(254, 147, 67));
  arm->setShadowOpacity(0.6);
  arm->setShadowRadius(6);
  // A quarter of a second of turning, then a still arm while the animation
  // runs on: its frames are still drawn as areas, and the picture to match
  // no longer depends on when it is taken.
  auto spin = quartz::KeyframeAnimation::make("transform.rotation.z");
  spin->values = {0.0, 2.0, 2.0};
  spin->keyTimes = {0, 0.025, 1};
  spin->duration = 10;
  arm->addAnimation(spin);
  window->contentView()->layer()->addSublayer(arm);
  auto before = presenter_->capture(*window);
  ASSERT_TRUE(before);
  // A loaded machine may draw the last frame of the turn late.
  EXPECT_TRUE(eventually([&] {
    auto shot = presenter_->capture(*window);
    return shot && differingShare(*shot, *before) > 0.001 && differingShare(*shot, expected(*window, 1)) == 0;
  }));
}

// A turn of `radians` over the first quarter of a second, then held while
// the animation runs on: frames keep coming, and the picture to match no
// longer depends on when it is taken.
std::shared_ptr<quartz::Animation> turnThenHold(double radians) {
  auto spin = quartz::KeyframeAnimation::make("transform.rotation.z");
  spin->values = {0.0, radians, radians};
  spin->keyTimes = {0, 0.025, 1};
  spin->duration = 10;
  return spin;
}

std::shared_ptr<quartz::ShapeLayer> arc(double radius, double start, double end, quartz::Color color) {
  auto layer = quartz::ShapeLayer::make();
  layer->setFrame({0, 0, 90, 90});
  quartz::Path path;
  path.addArc({45, 45}, radius, start, end, true);
  layer->setPath(path);
  layer->setFillColor(std::nullopt);
  layer->setStrokeColor(color);
  layer->setLineWidth(3);
  layer->setLineCap(quartz::LineCap::round);
  return layer;
}

// The connect button's back: a dark disc of `radius` in a 90-point square,
// casting a soft shadow all round.
std::shared_ptr<quartz::ShapeLayer> shadowedDisc(double radius) {
  auto disc = quartz::ShapeLayer::make();
  disc->setFrame({225, 20, 90, 90});
  quartz::Path circle;
  circle.addArc({45, 45}, radius, 0, 6.283185307179586, false);
  disc->setPath(circle);
  disc->setFillColor(quartz::Color::rgb255(46, 51, 80));
  disc->setShadowColor(quartz::Color::black());
  disc->setShadowOpacity(0.6);
  disc->setShadowRadius(4);
  disc->setShadowOffset({0, 0});
  return disc;
}

// A disc with a shadow, rings of arcs that turn on it, the outer and the
// innermost alike and the one between the other way, and a patch over
// them: the server lays the arcs' turned pictures between what lies under
// and over them.
TEST_F(X11PresenterTest, LayersThatOnlyTurnAreTurnedByTheServerAsTheyWouldBeDrawn) {
  // A patch over the rings, and one at the centre they never reach.
  for (const Rect patchFrame : {Rect{20, 55, 16, 16}, Rect{41, 41, 8, 8}}) {
    SCOPED_TRACE(patchFrame.origin.x);
    auto window = showForm();
    auto before = presenter_->capture(*window);
    ASSERT_TRUE(before);
    auto disc = shadowedDisc(44);
    const auto outer = arc(36, 2.6, 0.6, quartz::Color::rgb255(126, 133, 182));
    const auto outerToo = arc(36, 0.3, 4.2, quartz::Color::rgb255(254, 147, 67));
    const auto inner = arc(26, 4.7, 1.3, quartz::Color::rgb255(148, 215, 80));
    const auto innermost = arc(16, 1.0, 3.5, quartz::Color::rgb255(255, 216, 8));
    outer->addAnimation(turnThenHold(2), "layer");
    outerToo->addAnimation(turnThenHold(2), "layer");
    inner->addAnimation(turnThenHold(-1.5), "layer");
    // Apart from the ring between, it is laid with the outer ring's picture.
    innermost->addAnimation(turnThenHold(2), "layer");
    auto patch = quartz::Layer::make();
    patch->setFrame(patchFrame);
    patch->setBackgroundColor(quartz::Color::rgb255(229, 93, 129));
    for (const auto& layer : {std::shared_ptr<quartz::Layer>(outer), std::shared_ptr<quartz::Layer>(outerToo),
                              std::shared_ptr<quartz::Layer>(inner), std::shared_ptr<quartz::Layer>(innermost), patch}) {
      disc->addSublayer(layer);
    }
    window->contentView()->layer()->addSublayer(disc);
    ASSERT_TRUE(eventually([&] { return presenter_->composes(*window); }));
    // Turned edges are resampled, not drawn: they may differ by some tens
    // of levels, never by an arc's contrast with the disc. A loaded machine
    // may lay the last frame of the turn late.
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter_->capture(*window);
      return shot && differingShare(*shot, *before) > 0.01 && differingShare(*shot, expected(*window, 1), 64) == 0;
    }));

    // A change of the model shows: drawn by us, then composed from new
    // pictures.
    patch->setBackgroundColor(quartz::Color::rgb255(40, 215, 153));
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter_->capture(*window);
      return shot && differingShare(*shot, expected(*window, 1), 64) == 0;
    }));
    EXPECT_TRUE(eventually([&] { return presenter_->composes(*window); }));
    window->close();
  }
}

// A value reached over the first quarter of a second, then held for as
// long as the test can last: the picture to match stays as it is.
std::shared_ptr<quartz::Animation> reachThenHold(std::string keyPath, quartz::Value from, quartz::Value to) {
  constexpr double kLong = 600;
  auto reach = quartz::KeyframeAnimation::make(std::move(keyPath));
  reach->values = {from, to, to};
  reach->keyTimes = {0, 0.25 / kLong, 1};
  reach->duration = kLong;
  return reach;
}

// The same disc and rings while the disc brightens, its rim and its
// shadow's edge come in, a hole in its middle whitens and a pill over the
// rings fades in, as the connect button's hint does: the server lays each
// of them with its colour or opacity of the moment. The rings turn a whole
// turn, so their pictures land where they were drawn and every pixel is to
// match but for the rounding of pictures laid over each other; the rim's
// alpha and the pill's opacity stop halfway, and all the way.
TEST_F(X11PresenterTest, LayersThatTurnWhileStillOnesChangeColourAreLaidByTheServerAsTheyWouldBeDrawn) {
  for (const double share : {0.5, 1.0}) {
    SCOPED_TRACE(share);
    auto window = showForm();
    auto before = presenter_->capture(*window);
    ASSERT_TRUE(before);
    auto disc = shadowedDisc(40);
    disc->setStrokeColor(quartz::Color::clear());
    disc->setLineWidth(2);
    const auto outer = arc(32, 2.6, 0.6, quartz::Color::rgb255(126, 133, 182));
    const auto inner = arc(24, 4.7, 1.3, quartz::Color::rgb255(148, 215, 80));
    outer->addAnimation(reachThenHold("transform.rotation.z", 0.0, 6.283185307179586), "layer");
    inner->addAnimation(reachThenHold("transform.rotation.z", 0.0, -6.283185307179586), "layer");
    auto hole = quartz::ShapeLayer::make();
    hole->setFrame({0, 0, 90, 90});
    quartz::Path dot;
    dot.addArc({45, 45}, 12, 0, 6.283185307179586, false);
    hole->setPath(dot);
    hole->setFillColor(quartz::Color::rgb255(229, 93, 129));
    hole->setName("hole");
    auto pill = quartz::ShapeLayer::make();
    pill->setFrame({0, 0, 90, 90});
    quartz::Path rounded;
    rounded.addRoundedRect({22, 12, 46, 16}, 7, 7);
    pill->setPath(rounded);
    pill->setFillColor(quartz::Color::white());
    pill->setOpacity(0);
    pill->setName("pill");
    auto mark = quartz::Layer::make();
    mark->setFrame({30, 16, 30, 8});
    mark->setBackgroundColor(quartz::Color::black());
    pill->addSublayer(mark);
    for (const auto& layer : {std::shared_ptr<quartz::Layer>(outer), std::shared_ptr<quartz::Layer>(inner),
                              std::shared_ptr<quartz::Layer>(hole), std::shared_ptr<quartz::Layer>(pill)}) {
      disc->addSublayer(layer);
    }
    auto hint = quartz::AnimationGroup::make();
    hint->animations = {
        reachThenHold("fillColor", quartz::Color::rgb255(46, 51, 80), quartz::Color::rgb255(71, 80, 130)),
        reachThenHold("strokeColor", quartz::Color::clear(), quartz::Color{1, 1, 1, share}),
        reachThenHold("sublayers.hole.fillColor", quartz::Color::rgb255(229, 93, 129), quartz::Color::white()),
        reachThenHold("sublayers.pill.opacity", 0.0, share),
    };
    hint->duration = 600;
    disc->addAnimation(hint, "hint");
    window->contentView()->layer()->addSublayer(disc);
    ASSERT_TRUE(eventually([&] { return presenter_->composes(*window); }));
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter_->capture(*window);
      return shot && differingShare(*shot, *before) > 0.01 && differingShare(*shot, expected(*window, 1), 3) == 0;
    }));
    EXPECT_TRUE(presenter_->composes(*window));
    window->close();
  }
}

class DragBar : public appkit::View {
 public:
  using View::View;
  void mouseDown(const appkit::Event& event) override {
    if (auto w = window()) w->performWindowDrag(event);
  }
};

TEST_F(X11PresenterTest, ABorderlessWindowMovesWithThePointerFromItsBarAndItsSheetFollows) {
  auto window = appkit::make<appkit::Window>(Rect{200, 200, 300, 240}, appkit::style::borderless);
  window->contentView()->addSubview(appkit::make<DragBar>(Rect{0, 200, 300, 40}));
  window->orderFront();
  auto sheet = appkit::make<appkit::Window>(Rect{220, 250, 260, 120}, appkit::style::borderless);
  window->addChildWindow(sheet);
  ASSERT_TRUE(eventually([&] { return presenter_->isMapped(*window) && presenter_->isMapped(*sheet); }));
  EXPECT_EQ(input_.origin(presenter_->windowId(*sheet)), (std::pair<int, int>{220, 800 - 370}));
  const auto [x, y] = onScreen(*window, {150, 220});
  input_.moveTo(x, y);
  input_.press(1);
  for (int step = 1; step <= 5; ++step) input_.moveTo(x + 10 * step, y + 6 * step);
  input_.release(1);
  ASSERT_TRUE(eventually([&] { return window->frame().origin != appkit::Point{200, 200}; }));
  ASSERT_TRUE(eventually([&] { return window->frame().origin == (appkit::Point{250, 170}); }))
      << window->frame().origin.x << "," << window->frame().origin.y;
  EXPECT_TRUE(eventually([&] {
    return input_.origin(presenter_->windowId(*sheet)) == std::pair<int, int>{270, 800 - 340} &&
           input_.origin(presenter_->windowId(*window)) == std::pair<int, int>{250, 800 - 410};
  }));
}

class EmptyController : public appkit::ViewController {
 protected:
  void loadView() override { setView(appkit::make<appkit::View>(Rect{0, 0, 200, 120})); }
};

TEST_F(X11PresenterTest, APopoverShowsUnderItsAnchorAndClosesOnAClickOutsideEveryWindow) {
  auto window = showForm();
  auto popover = appkit::make<appkit::Popover>();
  popover->setContentViewController(appkit::make<EmptyController>());
  popover->setBehavior(appkit::PopoverBehavior::transient);
  popover->show(button_->bounds(), button_, appkit::RectEdge::minY);
  auto popup = popover->window();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(eventually([&] { return presenter_->isMapped(*popup); }));
  // A click inside leaves it open.
  clickAt(*popup, {100, 60});
  dispatch::MainRunLoop::runUntil([] { return false; }, 200ms);
  EXPECT_TRUE(popover->isShown());

  input_.click(1200, 760);
  ASSERT_TRUE(eventually([&] { return !popover->isShown(); }));
  EXPECT_TRUE(eventually([&] { return presenter_->windowId(*popup) == 0; }));
  EXPECT_TRUE(presenter_->isMapped(*window));
}

// Pinned, a popover stays whatever the person does elsewhere; let go while
// it shows, it goes as any transient one.
TEST_F(X11PresenterTest, APinnedPopoverStaysOnAClickElsewhereAndEscapeAndGoesOnEscapeOnceLetGo) {
  constexpr std::uint8_t kEscape = 9;
  auto window = showForm();
  auto popover = appkit::make<appkit::Popover>();
  popover->setContentViewController(appkit::make<EmptyController>());
  popover->show(button_->bounds(), button_, appkit::RectEdge::minY);
  auto popup = popover->window();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(eventually([&] { return presenter_->isMapped(*popup); }));

  input_.click(1200, 760);
  input_.key(kEscape);
  dispatch::MainRunLoop::runUntil([] { return false; }, 300ms);
  EXPECT_TRUE(popover->isShown());
  EXPECT_TRUE(presenter_->isMapped(*popup));

  popover->setBehavior(appkit::PopoverBehavior::transient);
  clickAt(*popup, {100, 60});
  dispatch::MainRunLoop::runUntil([] { return false; }, 200ms);
  ASSERT_TRUE(popover->isShown());
  input_.key(kEscape);
  EXPECT_TRUE(eventually([&] { return !popover->isShown(); }));
  EXPECT_TRUE(eventually([&] { return presenter_->windowId(*popup) == 0; }));
}

TEST_F(X11PresenterTest, ASheetOnAPopoverShowsAboveItAndStaysThereWhenThePopoverIsRaised) {
  auto window = showForm();
  auto popover = appkit::make<appkit::Popover>();
  popover->setContentViewController(appkit::make<EmptyController>());
  popover->show(button_->bounds(), button_, appkit::RectEdge::minY);
  auto popup = popover->window();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(eventually([&] { return presenter_->isMapped(*popup); }));

  auto sheet = appkit::make<appkit::Window>(popup->frame(), appkit::style::borderless);
  sheet->setBackgroundColor(quartz::Color::rgb255(52, 57, 130));
  popup->addChildWindow(sheet, appkit::Window::Ordering::above);
  ASSERT_TRUE(eventually([&] { return presenter_->isMapped(*sheet); }));
  // More work for the popover: it is raised again with the next flush.
  popup->contentView()->setNeedsDisplay(true);
  dispatch::MainRunLoop::runUntil([] { return false; }, 200ms);
  EXPECT_GT(input_.stackingIndex(presenter_->windowId(*sheet)), input_.stackingIndex(presenter_->windowId(*popup)));
  // What the server shows there is the sheet, not the popover under it.
  auto shot = presenter_->capture(*sheet);
  ASSERT_TRUE(shot);
  EXPECT_LT(differingShare(*shot, expected(*sheet, 1)), 0.005);
}

// An X server of the test's own without shared memory (MIT-SHM), stopped
// when the test ends.
class ServerWithoutSharedMemory {
 public:
  ServerWithoutSharedMemory() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    // Spawned, not forked: nothing runs in a copy of this threaded process
    // before the server does. Its end of the pipe is its descriptor 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> args{"Xvfb",     "-displayfd", "3",         "-screen",    "0",      "640x400x24",
                                  "-nolisten", "tcp",       "-noreset", "-extension", "MIT-SHM"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The server writes its display number, then a line's end, once it
    // listens. It dies of a pipe closed before the line's end: read it all.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (pid_ > 0 && line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{ready[0], POLLIN, 0};
      char chunk[16];
      if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) != 1) break;
      const ssize_t got = read(ready[0], chunk, sizeof chunk);
      if (got <= 0) break;
      line.append(chunk, static_cast<std::size_t>(got));
    }
    close(ready[0]);
    if (const auto end = line.find('\n'); end != std::string::npos) display_ = ":" + line.substr(0, end);
  }
  ~ServerWithoutSharedMemory() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ServerWithoutSharedMemory(const ServerWithoutSharedMemory&) = delete;
  ServerWithoutSharedMemory& operator=(const ServerWithoutSharedMemory&) = delete;

  // Empty when it did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A server that takes no shared memory gets the pixels through the socket.
TEST(X11PresenterWithoutSharedMemoryTest, WindowsShowAndFollowChangesThroughTheSocket) {
  ServerWithoutSharedMemory server;
  ASSERT_FALSE(server.display().empty());
  appkit::Application::resetShared();
  {
    auto connected = X11Presenter::connect(server.display().c_str());
    ASSERT_TRUE(connected) << server.display() << ": " << connected.error().description();
    auto presenter = *connected;
    auto window = appkit::make<appkit::Window>(Rect{100, 150, 320, 200}, appkit::style::titled);
    window->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
    auto button = appkit::Button::withTitle("Connect");
    button->setFrame({110, 30, 100, 32});
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(eventually([&] { return presenter->isMapped(*window); }));
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter->capture(*window);
      return shot && differingShare(*shot, expected(*window, 1)) < 0.005;
    }));
    button->setTitle("Disconnect");
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter->capture(*window);
      return shot && differingShare(*shot, expected(*window, 1)) < 0.005;
    }));
    window->close();
  }
  appkit::Application::resetShared();
  dispatch::MainRunLoop::runUntilIdle();
}

// A connection begun ahead is taken by the connect to its own display only:
// any other display gets a connection of its own.
TEST(X11PresenterAheadTest, AConnectionBegunAheadServesOnlyItsOwnDisplay) {
  ServerWithoutSharedMemory other;
  ASSERT_FALSE(other.display().empty());
  appkit::Application::resetShared();
  X11Presenter::connectAhead(other.display().c_str());
  auto showOn = [](X11Presenter& presenter) {
    auto window = appkit::make<appkit::Window>(Rect{100, 150, 320, 200}, appkit::style::titled);
    window->setBackgroundColor(quartz::Color::rgb255(21, 25, 53));
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(eventually([&] { return presenter.isMapped(*window); }));
    EXPECT_TRUE(eventually([&] {
      auto shot = presenter.capture(*window);
      return shot && differingShare(*shot, expected(*window, 1)) < 0.005;
    }));
    return window;
  };
  {
    auto connected = X11Presenter::connect();
    ASSERT_TRUE(connected) << connected.error().description();
    auto window = showOn(**connected);
    // On this test's own server, where its input goes.
    EXPECT_GE(FakeInput().stackingIndex((*connected)->windowId(*window)), 0);
    window->close();
  }
  appkit::Application::resetShared();
  dispatch::MainRunLoop::runUntilIdle();
  {
    auto connected = X11Presenter::connect(other.display().c_str());
    ASSERT_TRUE(connected) << other.display() << ": " << connected.error().description();
    showOn(**connected)->close();
  }
  appkit::Application::resetShared();
  dispatch::MainRunLoop::runUntilIdle();
}

class X11PresenterHiDPITest : public X11PresenterTest {
 protected:
  std::string resources() const override { return "Xft.dpi:\t192\n"; }
};

TEST_F(X11PresenterHiDPITest, AScaledScreenShowsWindowsAtTwicePixelsAndReadsClicksInPoints) {
  EXPECT_EQ(presenter_->scale(), 2);
  EXPECT_EQ(appkit::Screen::main().frame().size, (appkit::Size{640, 400}));
  auto window = showForm();
  auto shot = presenter_->capture(*window);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 640);
  EXPECT_LT(differingShare(*shot, expected(*window, 2)), 0.005);
  clickAt(*window, {160, 46});
  EXPECT_TRUE(eventually([&] { return !log_->senders.empty(); }));
}

}  // namespace
}  // namespace vessora::desktop
