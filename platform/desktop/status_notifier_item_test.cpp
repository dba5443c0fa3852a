#include "platform/desktop/status_notifier_item.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/test_support.h"
#include "platform/base/diagnostics.h"
#include "platform/desktop/test_watcher.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/renderer.h"
#include "testing/temp_folder.h"

namespace vessora::desktop {
namespace {

using namespace std::chrono_literals;

// A wait for the bus ends as soon as its condition holds; the limit only
// ends a broken test, and a loaded machine stretches round trips far.
constexpr auto kPatience = 30s;

using test::TestWatcher;

// One entry of a D-Bus menu as a tray reads it.
struct Entry {
  int id = 0;
  std::map<std::string, std::string> properties;
  std::vector<Entry> children;
};

bool readEntry(sd_bus_message* m, Entry& out) {
  if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") <= 0) return false;
  if (sd_bus_message_read(m, "i", &out.id) < 0) return false;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    char type = 0;
    const char* contents = nullptr;
    sd_bus_message_peek_type(m, &type, &contents);
    sd_bus_message_enter_container(m, 'v', contents);
    std::string value;
    if (std::string_view(contents) == "s") {
      const char* s = nullptr;
      sd_bus_message_read(m, "s", &s);
      value = s;
    } else if (std::string_view(contents) == "b") {
      int b = 0;
      sd_bus_message_read(m, "b", &b);
      value = b ? "true" : "false";
    } else if (std::string_view(contents) == "i") {
      std::int32_t i = 0;
      sd_bus_message_read(m, "i", &i);
      value = std::to_string(i);
    } else {
      sd_bus_message_skip(m, contents);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    out.properties[name] = value;
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_enter_container(m, 'a', "v");
  while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
    Entry child;
    if (!readEntry(m, child)) return false;
    out.children.push_back(child);
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return true;
}

// Runs a tray's call on a thread of its own while the main queue serves it.
template <class Call>
auto asTray(Call call) {
  std::optional<decltype(call(std::declval<sd_bus*>()))> result;
  std::atomic<bool> done = false;
  std::thread tray([&] {
    sd_bus* bus = nullptr;
    sd_bus_open_user(&bus);
    result = call(bus);
    sd_bus_flush_close_unref(bus);
    done = true;
  });
  dispatch::MainRunLoop::runUntil([&] { return done.load(); }, kPatience);
  tray.join();
  return *result;
}

struct Layout {
  std::uint32_t revision = 0;
  Entry root;
};

Layout layoutOf(const std::string& service) {
  return asTray([&](sd_bus* bus) {
    Layout layout;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_call_method(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &error, &reply,
                           "iias", 0, -1, 0) >= 0) {
      sd_bus_message_read(reply, "u", &layout.revision);
      readEntry(reply, layout.root);
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return layout;
  });
}

int callMethod(const std::string& service, const char* path, const char* interface, const char* method,
               const char* types, std::int32_t a, std::int32_t b) {
  return asTray([&](sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = 0;
    if (std::string_view(types) == "isvu") {
      r = sd_bus_call_method(bus, service.c_str(), path, interface, method, &error, nullptr, "isvu", a, "clicked",
                             "s", "", 0u);
    } else {
      r = sd_bus_call_method(bus, service.c_str(), path, interface, method, &error, nullptr, "ii", a, b);
    }
    sd_bus_error_free(&error);
    return r;
  });
}

std::vector<std::string> labels(const Entry& root) {
  std::vector<std::string> out;
  for (const auto& e : root.children) {
    const auto type = e.properties.find("type");
    out.push_back(type != e.properties.end() ? "-" : e.properties.at("label") + ":" + e.properties.at("enabled"));
  }
  return out;
}

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  StatusNotifierItemTest() {
    appkit::Application::resetShared();
    appkit::StatusBar::system().reset();
    item_ = appkit::StatusBar::system().statusItem(appkit::StatusItem::squareLength);
    recorder_ = appkit::make<appkit::test::ActionRecorder>();
    recorder_->handle("connect:");
    recorder_->handle("quit:");
  }
  ~StatusNotifierItemTest() override {
    sni_.reset();
    dispatch::MainRunLoop::runUntilIdle();
    appkit::StatusBar::system().reset();
    appkit::Application::resetShared();
  }

  std::shared_ptr<appkit::MenuItem> entry(const char* title, const char* action) {
    auto e = appkit::make<appkit::MenuItem>(title, action);
    e->setTarget(recorder_);
    return e;
  }

  void start(StatusNotifierItem::Options options = {}) {
    auto started = StatusNotifierItem::start(item_, std::move(options));
    ASSERT_TRUE(started) << started.error().description();
    sni_ = *started;
  }

  std::shared_ptr<appkit::StatusItem> item_;
  std::shared_ptr<appkit::test::ActionRecorder> recorder_;
  std::shared_ptr<StatusNotifierItem> sni_;
};

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherAndItsMenuListsAndRoutesTheItems) {
  auto menu = appkit::make<appkit::Menu>();
  menu->addItem(entry("Connect", "connect:"));
  // Nobody answers this action, so the menu's automatic enabling turns it off.
  auto preferences = appkit::make<appkit::MenuItem>("Pre_ferences", "nobodyAnswers:");
  menu->addItem(preferences);
  menu->addItem(appkit::MenuItem::separatorItem());
  menu->addItem(entry("Quit", "quit:"));
  item_->setMenu(menu);

  TestWatcher watcher;
  start();
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));
  EXPECT_EQ(watcher.registered(), (std::vector<std::string>{sni_->serviceName()}));

  const Layout layout = layoutOf(sni_->serviceName());
  EXPECT_EQ(labels(layout.root),
            (std::vector<std::string>{"Connect:true", "Pre__ferences:false", "-", "Quit:true"}));
  ASSERT_EQ(layout.root.children.size(), 4u);

  const int quit = layout.root.children[3].id;
  EXPECT_GE(callMethod(sni_->serviceName(), "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", quit, 0), 0);
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !recorder_->received.empty(); }, kPatience));
  EXPECT_EQ(recorder_->received, (std::vector<appkit::Action>{"quit:"}));
  // A disabled entry does nothing.
  const int disabled = layout.root.children[1].id;
  EXPECT_GE(callMethod(sni_->serviceName(), "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", disabled, 0), 0);
  dispatch::MainRunLoop::runUntil([] { return false; }, 100ms);
  EXPECT_EQ(recorder_->received.size(), 1u);
}

// One picture of the item as a tray reads it: ARGB bytes in network order.
struct Pixmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;
  std::array<int, 4> at(int x, int y) const {
    const auto* p = &argb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

std::vector<Pixmap> pixmapsOf(const std::string& service) {
  return asTray([&](sd_bus* bus) {
    std::vector<Pixmap> out;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap",
                            &error, &reply, "a(iiay)") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(iiay)") > 0) {
      while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
        Pixmap pixmap;
        const void* bytes = nullptr;
        std::size_t size = 0;
        sd_bus_message_read(reply, "ii", &pixmap.width, &pixmap.height);
        sd_bus_message_read_array(reply, 'y', &bytes, &size);
        pixmap.argb.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
        sd_bus_message_exit_container(reply);
        out.push_back(std::move(pixmap));
      }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return out;
  });
}

// The product's tray picture is a template: a black shape whose alpha is
// all it says. A tray must get that shape, light for its dark panel, with
// the rest see-through, at each size it may ask for.
TEST_F(StatusNotifierItemTest, TheTemplatePictureGoesToTheTrayAsALightShapeOverClearAtEachTraySize) {
  const auto picture = quartz::Image::named("TrayIcon");
  ASSERT_TRUE(picture && picture->isTemplate());
  const auto source = quartz::readPNG(picture->file());
  ASSERT_TRUE(source);
  item_->button()->setImage(picture);
  TestWatcher watcher;
  start();
  // A tray reads the picture of an item that registered with it, so after
  // the item owns its name on the bus.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));

  const auto pixmaps = pixmapsOf(sni_->serviceName());
  std::set<int> sides;
  for (const auto& p : pixmaps) sides.insert(p.width);
  // A small panel's, the usual, and a large panel's.
  for (int wanted : {16, 22, 32}) EXPECT_TRUE(sides.count(wanted)) << "no " << wanted << " px picture";

  // The source's alpha around a point of its own pixels: the lowest and
  // the highest within a pixel and a half, clear outside the picture.
  const auto alphaAround = [&](double x, double y) {
    int low = 255, high = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int sx = static_cast<int>(std::floor(x)) + dx, sy = static_cast<int>(std::floor(y)) + dy;
        const bool inside = sx >= 0 && sy >= 0 && sx < source->width && sy < source->height;
        const int alpha = inside ? static_cast<int>(source->pixel(sx, sy) >> 24) : 0;
        low = std::min(low, alpha);
        high = std::max(high, alpha);
      }
    }
    return std::pair(low, high);
  };
  for (const auto& pixmap : pixmaps) {
    SCOPED_TRACE(std::to_string(pixmap.width) + " px");
    ASSERT_EQ(pixmap.width, pixmap.height);
    ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
    // As on the bar: the picture at its size, centred in a bar-high square.
    const double perPixel = appkit::StatusBar::thickness / pixmap.width;
    const double marginX = (appkit::StatusBar::thickness - source->width) / 2;
    const double marginY = (appkit::StatusBar::thickness - source->height) / 2;
    int inked = 0, clear = 0;
    for (int y = 0; y < pixmap.height; ++y) {
      for (int x = 0; x < pixmap.width; ++x) {
        const auto [low, high] = alphaAround((x + 0.5) * perPixel - marginX, (y + 0.5) * perPixel - marginY);
        const auto [a, r, g, b] = pixmap.at(x, y);
        if (low == 255) {
          ++inked;
          EXPECT_GE(a, 250) << x << "," << y;
          EXPECT_GE(std::min({r, g, b}), 220) << x << "," << y << ": not light";
        } else if (high == 0) {
          ++clear;
          EXPECT_EQ(a, 0) << x << "," << y;
        }
      }
    }
    // Both kinds were there to look at.
    EXPECT_GE(inked, pixmap.width / 2);
    EXPECT_GT(clear, pixmap.width * pixmap.height / 4);
  }
}

// The status menu's entries come from its delegate each time it opens.
class CountingDelegate : public appkit::MenuDelegate {
 public:
  std::optional<int> numberOfItems(appkit::Menu&) override { return static_cast<int>(titles.size()); }
  bool updateItem(appkit::Menu&, const std::shared_ptr<appkit::MenuItem>& item, int index, bool) override {
    item->setTitle(titles[static_cast<std::size_t>(index)]);
    item->setAction("connect:");
    item->setTarget(target);
    return true;
  }
  std::vector<std::string> titles;
  std::weak_ptr<appkit::Responder> target;
};

TEST_F(StatusNotifierItemTest, AMenuFilledOnOpeningIsReadFreshAndANewLayoutGetsANewRevision) {
  auto delegate = std::make_shared<CountingDelegate>();
  delegate->titles = {"Connect"};
  delegate->target = recorder_;
  auto menu = appkit::make<appkit::Menu>();
  menu->setDelegate(delegate);
  item_->setMenu(menu);
  TestWatcher watcher;
  start();
  // A tray reads the menu of an item that registered with it, so after the
  // item owns its name on the bus.
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));

  const Layout first = layoutOf(sni_->serviceName());
  EXPECT_EQ(labels(first.root), (std::vector<std::string>{"Connect:true"}));
  const Layout same = layoutOf(sni_->serviceName());
  EXPECT_EQ(same.revision, first.revision);

  delegate->titles = {"Disconnect", "Quit"};
  const Layout changed = layoutOf(sni_->serviceName());
  EXPECT_EQ(labels(changed.root), (std::vector<std::string>{"Disconnect:true", "Quit:true"}));
  EXPECT_GT(changed.revision, first.revision);
}

TEST_F(StatusNotifierItemTest, AClickOnAnItemWithoutAMenuClicksItsButtonWhereTheTrayIs) {
  appkit::test::ActionLog log;
  item_->button()->setOnAction(log.action());
  TestWatcher watcher;
  start();
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));
  const auto& screen = appkit::Screen::main();
  // On a bar along the top (above the free part of the screen), the button
  // hangs from the bar's lower edge; anywhere else its top is at the click.
  struct Case {
    int y;
    double bottom;
  };
  const double height = item_->window()->frame().size.height;
  for (const Case& c : {Case{10, screen.visibleFrame().maxY()}, Case{600, screen.frame().maxY() - 600 - height}}) {
    SCOPED_TRACE(c.y);
    log.senders.clear();
    EXPECT_GE(callMethod(sni_->serviceName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii",
                         600, c.y),
              0);
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !log.senders.empty(); }, kPatience));
    EXPECT_EQ(log.senders, (std::vector<std::shared_ptr<appkit::Object>>{item_->button()}));
    const auto frame = item_->window()->frame();
    EXPECT_EQ(frame.midX(), 600);
    EXPECT_EQ(frame.minY(), c.bottom);
  }
}

// The application refreshes the item each time its main queue runs dry, as
// after every frame it draws.
TEST_F(StatusNotifierItemTest, RefreshedWhenIdleItStaysQuietUntilItsPictureChangesThenSignalsIt) {
  // A square of one colour, as the item's picture.
  const auto square = [](quartz::Color color) {
    return quartz::Image::drawn({16, 16}, [color](quartz::GraphicsContext& context) {
      context.setFillColor(color);
      context.fillRect({0, 0, 16, 16});
    });
  };
  item_->button()->setImage(square(quartz::Color::rgb255(200, 40, 40)));
  TestWatcher watcher;
  start();
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));
  int refreshes = 0;
  dispatch::MainQueue::shared().setIdleHandler([&] {
    ++refreshes;
    sni_->refresh();
  });

  // A tray listening for a new picture.
  std::atomic<int> newIcons = 0;
  std::atomic<bool> listening = false, stop = false;
  std::thread tray([&, service = sni_->serviceName()] {
    sd_bus* bus = nullptr;
    sd_bus_open_user(&bus);
    sd_bus_match_signal(
        bus, nullptr, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "NewIcon",
        [](sd_bus_message*, void* count, sd_bus_error*) { return ++*static_cast<std::atomic<int>*>(count), 0; },
        &newIcons);
    listening = true;
    while (!stop) {
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
  });
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return listening.load(); }, kPatience));

  // The first refresh may announce the first picture.
  dispatch::Queue::main().async([] {});
  dispatch::MainRunLoop::runUntil([] { return false; }, 300ms);
  const int whileUnchanged = refreshes;
  const int announced = newIcons;
  EXPECT_LE(whileUnchanged, 5) << "each refresh woke the main queue for the next";

  item_->button()->setImage(square(quartz::Color::rgb255(40, 200, 40)));
  dispatch::Queue::main().async([] {});
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return newIcons.load() > announced; }, kPatience));
  dispatch::MainRunLoop::runUntil([] { return false; }, 200ms);
  stop = true;
  tray.join();
  dispatch::MainQueue::shared().setIdleHandler(nullptr);
  EXPECT_EQ(newIcons.load(), announced + 1);
  EXPECT_LE(refreshes - whileUnchanged, 5);
}

TEST_F(StatusNotifierItemTest, WithoutAWatcherItSaysSoOnceAndRegistersWhenOneAppears) {
  std::vector<std::string> lines;
  diagnostics::setSink([&](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    if (subsystem == "tray") lines.emplace_back(text);
  });
  int told = 0;
  start({.noWatcher = [&] { ++told; }});
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return told > 0; }, kPatience));
  EXPECT_FALSE(sni_->isRegistered());
  {
    TestWatcher watcher;
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return sni_->isRegistered(); }, kPatience));
    EXPECT_EQ(watcher.registered(), (std::vector<std::string>{sni_->serviceName()}));
  }
  diagnostics::setSink({});
  EXPECT_EQ(told, 1);
  EXPECT_EQ(lines.size(), 1u);
}

// The item starts during launch, before the first frame: it sends what it
// asks of the bus and goes on, waiting for no answer. Here the bus takes
// the connection and never says a word.
TEST_F(StatusNotifierItemTest, StartsWithoutWaitingForTheBusToAnswer) {
  testing::TempFolder folder;
  const auto path = (folder / "silent").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  {
    testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    const auto began = std::chrono::steady_clock::now();
    start();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  }
  // The bus goes away: the item's connection ends instead of waiting on.
  ::close(listener);
}

}  // namespace
}  // namespace vessora::desktop
