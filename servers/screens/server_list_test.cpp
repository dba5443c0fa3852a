/*
 * Runs the server list screen from its route to its rows, with a fake main screen, navigation
 * stack, customer module and event log around the real coordinator and controller. The fixture
 * opens the list through the coordinator, puts its view into a window and works it with clicks,
 * keys and pointer moves. The rows are then read back as one line of text and compared with the
 * expected line. The helpers lay the window out, and let delayed work run where there is some,
 * before a test looks at the rows. What leaves the screen is read from the fakes: picked cities,
 * logged events, pushes and pops, and the posted routes.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <typeinfo>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "foundation/logging/comet.h"
#include "platform/appkit/field_editor.h"
#include "platform/appkit/keyboard_layout.h"
#include "servers/screens/test/screens_test_support.h"
#include "servers/screens/server_cells.h"
#include "servers/screens/servers_coordinator.h"

namespace vessora {
namespace {

using Group = Server::Group;
using PingStatus = Server::PingStatus;
using Plan = Customer::Plan;
namespace key = appkit::keycode;

// The place is written to both the record and its Server, but the ping lives on the Server, which
// copies of the record share; a later setPing therefore reaches them too. The record takes the
// city before the country, the reverse of the parameters here.
ServerRecord place(Group group, const std::string& country, const std::string& city, PingStatus ping) {
  auto server = std::make_shared<Server>();
  server->city = city;
  server->country = country;
  server->groups = {group};
  server->setPing(ping);
  return {group, city, country, server};
}

// France has a free city and a paid one; Germany's cities are slow or
// silent; the United Kingdom is free.
std::vector<ServerRecord> catalogue() {
  // Expected rows depend on this order and these pings. An unsorted list follows it as FR, DE, GB,
  // NL, and the pinger test takes index 2 to be Berlin.
  return {place(Group::freemium, "FR", "Paris", PingStatus::hight(0.02)),
          place(Group::premium, "FR", "Lyon", PingStatus::medium(0.1)),
          place(Group::premium, "DE", "Berlin", PingStatus::low(0.4)),
          place(Group::premium, "DE", "Munich", PingStatus::unreachable()),
          place(Group::freemium, "GB", "London", PingStatus::medium(0.1)),
          place(Group::premium, "NL", "Amsterdam", PingStatus::hight(0.03))};
}

class RecordingEvents final : public EventComet {
 public:
  std::vector<std::pair<std::string, LogParameters>> events;
  void event(const std::string& name, const LogParameters& parameters, const std::optional<LogParameters>&) override {
    // The optional third argument is dropped, so a test can check the name and the main parameters
    // but not that one.
    events.emplace_back(name, parameters);
  }
};

// The main screen: its coordinator below the list's, and its presenter.
class MainScreen final : public CoordinatorProtocol, public ServerCoordinatorOutput, public MainServerListInput {
 public:
  std::shared_ptr<MainServerListInput> serverListInput() const override {
    // Null plays a main screen whose presenter is gone while its coordinator still stands. If
    // `self` was not set first, lock gives null here as well.
    return presenterAlive ? self.lock() : nullptr;
  }
  SharedServerRecords availableServerRecords() const override {
    // A new copy of the vector for each call, so later changes to `records` do not reach a list
    // already handed out. The Server pointers in it are still the same objects.
    return std::make_shared<const std::vector<ServerRecord>>(records);
  }
  void didSelectServer(const ServerRecord& record) override { selected.push_back(record.city); }
  void navigate(const Route&) override {}
  bool canHandle(const Route&) override { return false; }

  // Weak, because an object holding a strong pointer to itself would never be freed.
  std::weak_ptr<MainScreen> self;
  bool presenterAlive = true;
  std::vector<ServerRecord> records = catalogue();
  std::vector<std::string> selected;
};

class RecordingStack final : public ViewControllersStackManager {
 public:
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers; }
  void push(const ViewControllerPtr& controller, bool animated) override {
    controllers.push_back(controller);
    pushedAnimated.push_back(animated);
  }
  void popViewController(bool animated) override {
    // Needs a controller pushed before it: pop_back on an empty vector is undefined.
    controllers.pop_back();
    poppedAnimated.push_back(animated);
  }
  void popToRootViewController(bool) override {}

  std::vector<ViewControllerPtr> controllers;
  std::vector<bool> pushedAnimated, poppedAnimated;
};

class ServerListTest : public testing::ServerScreensTest {
 protected:
  // The member initialisers below have run before this body, so `main` already points to a screen.
  ServerListTest() { main->self = main; }

  // Opens the list as the route does, on a window of the popover's size.
  void open(std::optional<Plan> plan) {
    // The record has to hold a customer before a plan can be put on it. With no plan given, the
    // result is a customer without a plan, not a missing customer.
    customers->record = Customer{};
    customers->record->plan = std::move(plan);
    openList();
  }
  // Can be called again within one test: it pushes one more controller and moves `coordinator`,
  // `list` and `window` on to the new one, while the earlier lists stay lower in the stack.
  void openList() {
    coordinator =
        ServersCoordinator::make(stack, {{customers, &events, "https://vessora.example", navigator}, nullptr});
    // This is the coordinator's one link to the main screen, where the servers come from and the
    // picks go, so it is set before the route opens the list.
    coordinator->setPreviousCoordinator(main);
    coordinator->navigate(Route::servers);
    // The controller just pushed is the last one, however many lists the test has opened.
    list = std::dynamic_pointer_cast<ServersController>(stack->controllers.back());
    window = shownWindow({0, 0, 320, 400});
    auto root = list->view();
    window->contentView()->addSubview(root);
    list->viewDidAppear();
    window->updateIfNeeded();
  }

  std::shared_ptr<SortPanelView> panel() const { return std::dynamic_pointer_cast<SortPanelView>(list->sortPanel()); }
  // Index 0 is NAME and 1 is LATENCY. A tap on a button that is already active turns its
  // direction, so tapping 1 twice ends at slowest first.
  void tap(int buttonIndex) {
    panel()->orderButtons()[buttonIndex]->performClick();
    window->updateIfNeeded();
  }
  // Keys typed into the search field, which reports once typing rests.
  void type(std::initializer_list<std::uint16_t> keys) {
    for (auto code : keys) {
      appkit::Application::shared().sendEvent(
          appkit::KeyboardLayout::us().keyEvent(appkit::EventType::keyDown, window, code));
    }
    // Without this wait the field would not have reported the new text, and the rows would still
    // be those of the previous query.
    advance(appkit::SearchField::typingPause);
    window->updateIfNeeded();
  }
  // With no keys it just opens the search field and leaves it empty.
  void search(std::initializer_list<std::uint16_t> keys) {
    panel()->searchButton()->performClick();
    type(keys);
  }
  // The row has to exist, so a name passed through rowOf must be on the list at that moment. The
  // point is 100 in from the row's left edge and halfway down, converted to window coordinates;
  // advance(0) then runs work that the click left waiting.
  void clickRow(int row) {
    const auto& outline = *list->outlineView();
    const auto rect = outline.rectOfRow(row);
    click(window, outline.convertPointToView({rect.origin.x + 100, rect.origin.y + rect.size.height / 2}, nullptr));
    advance(0);
    window->updateIfNeeded();
  }
  std::shared_ptr<ServerListRecord> rowAt(int row) const {
    return ServersController::rowOf(list->outlineView()->itemAtRow(row));
  }
  // Looks through the outline's present rows, so a city is found once its country is open, and -1
  // means the name has no row. On the free plan FR can stand twice; the first one, in the free
  // section, is returned.
  int rowOf(const std::string& name) const {
    for (int i = 0; i < list->outlineView()->numberOfRows(); ++i) {
      auto row = rowAt(i);
      // The flag is tested before the cast, since static_cast checks nothing. A notice is neither
      // city nor country and is passed over.
      if (row->isCity && static_cast<const ServerListCityRecord&>(*row).city() == name) return i;
      if (row->isCountry && static_cast<const ServerListCountryRecord&>(*row).code == name) return i;
    }
    return -1;
  }
  // "FR* | notice | DE[Berlin,Munich]": the rows in sight, as a person reads them.
  std::string shown() const {
    std::string text;
    const auto& outline = *list->outlineView();
    for (int i = 0; i < outline.numberOfRows(); ++i) {
      auto row = rowAt(i);
      if (row->isCity) {
        // A city row comes after its country or another city, so `text` is not empty and back() is
        // valid. After "FR[" follows "Paris", then ",Lyon", and the bracket closes because the
        // next row is no city.
        text += (text.back() == '[' ? "" : ",") + static_cast<const ServerListCityRecord&>(*row).city();
        if (i + 1 == outline.numberOfRows() || !rowAt(i + 1)->isCity) text += "]";
        continue;
      }
      if (!text.empty()) text += " | ";
      if (row->isNotification) {
        text += "notice";
      } else {
        const auto& country = static_cast<const ServerListCountryRecord&>(*row);
        // The opening bracket comes from the record's own flag and the cities from the outline's
        // rows, so a mismatch between the two shows up as a malformed line.
        text += country.code + (country.isFreemium ? "*" : "") + (country.isExpanded ? "[" : "");
      }
    }
    return text;
  }

  std::shared_ptr<MainScreen> main = std::make_shared<MainScreen>();
  std::shared_ptr<RecordingStack> stack = std::make_shared<RecordingStack>();
  std::shared_ptr<testing::FakeCustomerModule> customers = std::make_shared<testing::FakeCustomerModule>();
  RecordingEvents events;
  std::shared_ptr<ServersCoordinator> coordinator;
  std::shared_ptr<ServersController> list;
  appkit::WindowPtr window;
};

// Names sort by the country's full name, which puts GB last as United Kingdom. By latency, the
// expected rows rank a country by its fastest city going up and by its slowest going down: with
// 0.02 and 0.1, FR stands ahead of NL (0.03) both ways. On the free plan FR appears on both sides
// of the notice, once for Paris and once for Lyon, and each side is sorted by itself.
TEST_F(ServerListTest, EachPlanInEachOrder) {
  const std::optional<Plan> premium = Plan::premium("pro");
  const struct {
    const char* name;
    std::optional<Plan> plan;
    std::vector<int> taps;  // 0 NAME, 1 LATENCY; none: as opened
    std::string rows;
  } cases[] = {
      {"premium, opened", premium, {}, "FR | DE | GB | NL"},
      {"premium, name", premium, {0}, "FR | DE | NL | GB"},
      {"premium, name down", premium, {0, 0}, "GB | NL | DE | FR"},
      {"premium, fastest first", premium, {1}, "FR | NL | GB | DE"},
      {"premium, slowest first", premium, {1, 1}, "DE | FR | GB | NL"},
      {"over quota", Plan::overquota(), {0, 0}, "GB | NL | DE | FR"},
      {"unrecognised", Plan::unrecognized("gold"), {0}, "FR | DE | NL | GB"},
      {"free, opened", Plan::freemium(), {}, "FR* | GB* | notice | FR | DE | NL"},
      {"free, name", Plan::freemium(), {0}, "FR* | GB* | notice | FR | DE | NL"},
      {"free, name down", Plan::freemium(), {0, 0}, "GB* | FR* | notice | NL | DE | FR"},
      {"free, fastest first", Plan::freemium(), {1}, "FR* | GB* | notice | NL | FR | DE"},
      {"free, slowest first", Plan::freemium(), {1, 1}, "GB* | FR* | notice | DE | FR | NL"},
      {"no plan counts as free", std::nullopt, {1, 1}, "GB* | FR* | notice | DE | FR | NL"},
  };
  for (const auto& c : cases) {
    open(c.plan);
    // Each case opens a new list, so its taps count from the unsorted order and not from where the
    // last case stopped.
    for (int button : c.taps) tap(button);
    EXPECT_EQ(shown(), c.rows) << c.name;
  }
}

TEST_F(ServerListTest, ThePanelsDefaultOrderSortsByName) {
  open(Plan::premium("pro"));
  // A second presenter over the same coordinator takes the order directly, without a button.
  auto presenter = ServersPresenter::make(coordinator, {customers, nullptr});
  presenter->sortOrderChanged(SortPanelOrder::defaultOrder);
  EXPECT_EQ(presenter->currentOrder(), ServerListRecord::Order::nameASC);
  std::string countries;
  // The cast needs no check because a premium list has no notice and its top rows are countries.
  // The codes run together as FR, DE, NL, GB.
  for (const auto& row : presenter->records()) countries += static_cast<const ServerListCountryRecord&>(*row).code;
  EXPECT_EQ(countries, "FRDENLGB");
}

TEST_F(ServerListTest, SearchKeepsTheChosenOrder) {
  open(Plan::premium("pro"));
  tap(0);
  tap(0);
  // Found by their names, countries keep every city.
  search({key::space, key::a, key::n, key::space});
  // The query " an " is matched without its outer spaces: it occurs in France, Germany and
  // Netherlands but not in United Kingdom. The two taps before it keep the names running from Z to
  // A.
  EXPECT_EQ(shown(), "NL | DE | FR");
  clickRow(rowOf("FR"));
  EXPECT_EQ(shown(), "NL | DE | FR[Paris,Lyon]");

  // A city's name keeps only that city.
  type({key::deleteKey, key::deleteKey, key::deleteKey, key::deleteKey, key::l, key::y});
  // A single click opens FR, so the rows of a new query start closed. Had FR stayed open from the
  // query before, this click would have closed it.
  clickRow(rowOf("FR"));
  EXPECT_EQ(shown(), "FR[Lyon]");

  // Clearing also takes the search view off the panel, but leaves the order alone: NAME is still
  // active with its arrow down.
  panel()->searchField()->clearButton()->performClick();
  window->updateIfNeeded();
  EXPECT_EQ(shown(), "GB | NL | DE | FR");
  EXPECT_EQ(panel()->searchView()->superview(), nullptr);
  EXPECT_TRUE(panel()->orderButtons()[0]->isActive());
  EXPECT_FALSE(panel()->orderButtons()[0]->arrowUp());
}

TEST_F(ServerListTest, APastedQueryLosesItsUnicodeBlanks) {
  open(Plan::premium("pro"));
  tap(0);
  tap(0);
  // Opens the field without typing, so that the editor has a client to insert into.
  search({});
  auto editor = window->fieldEditor(false);
  ASSERT_TRUE(editor && editor->client());
  // A no-break space before the letters, an ideographic space and a line separator after them.
  // They go straight into the editor, not through key events, and the rows must match those of a
  // plain "an".
  editor->insertText("\u00A0an\u3000\u2028");
  advance(appkit::SearchField::typingPause);
  window->updateIfNeeded();
  EXPECT_EQ(shown(), "NL | DE | FR");
}

TEST_F(ServerListTest, SearchWithoutMatchesShowsNothingNotEvenTheNotice) {
  open(Plan::freemium());
  search({key::z, key::z, key::z});
  EXPECT_EQ(shown(), "");
  // One delete for each z, which brings the query back to empty.
  type({key::deleteKey, key::deleteKey, key::deleteKey});
  EXPECT_EQ(shown(), "FR* | GB* | notice | FR | DE | NL") << "an empty query shows everything";
}

TEST_F(ServerListTest, OrderButtonsFlipAndTheOtherStartsAscending) {
  open(Plan::premium("pro"));
  // Both references are to buttons of the list opened above; opening another list in this test
  // would leave them on the old one.
  const auto& name = *panel()->orderButtons()[0];
  const auto& latency = *panel()->orderButtons()[1];
  EXPECT_FALSE(name.isActive());
  EXPECT_FALSE(latency.isActive());
  const struct {
    int button;
    // An inactive button points its arrow up, ready for its next first tap. The last step shows
    // it: LATENCY was pointing down and goes back up as NAME takes over.
    bool nameActive, nameUp, latencyActive, latencyUp;
  } steps[] = {{0, true, true, false, true}, {0, true, false, false, true}, {0, true, true, false, true},
               {1, false, true, true, true}, {1, false, true, true, false}, {0, true, true, false, true}};
  for (const auto& step : steps) {
    tap(step.button);
    EXPECT_EQ(name.isActive(), step.nameActive);
    EXPECT_EQ(name.arrowUp(), step.nameUp);
    EXPECT_EQ(latency.isActive(), step.latencyActive);
    EXPECT_EQ(latency.arrowUp(), step.latencyUp);
  }
}

// A paid city is locked on the free plan and without a plan; over quota and unknown plans may pick
// it. A click posts one route either way: the dialog for a locked city, or back once the main
// screen has the pick.
TEST_F(ServerListTest, PickingACityByPlan) {
  const struct {
    const char* name;
    std::optional<Plan> plan;
    const char* city;
    bool locked;
  } cases[] = {
      {"free city on the free plan", Plan::freemium(), "Paris", false},
      {"paid city on the free plan", Plan::freemium(), "Lyon", true},
      {"paid city without a plan", std::nullopt, "Berlin", true},
      {"paid city on premium", Plan::premium("pro"), "Lyon", false},
      {"paid city over quota", Plan::overquota(), "Berlin", false},
      {"paid city on an unknown plan", Plan::unrecognized("gold"), "Amsterdam", false},
  };
  for (const auto& c : cases) {
    // The recorders belong to the fixture and outlive each case, so they are emptied before the
    // counts below can hold.
    routes.clear();
    events.events.clear();
    main->selected.clear();
    open(c.plan);
    // Open every country, then pick the city.
    for (const char* code : {"FR", "DE", "NL"}) {
      // The row count is read anew on each turn because a click adds rows. Going by code through
      // the whole list opens both FR rows of the free plan, the second of which holds Lyon; rowOf
      // would stop at the first. Open countries are skipped, since a click would close them.
      for (int row = 0; row < list->outlineView()->numberOfRows(); ++row) {
        auto shownRow = rowAt(row);
        if (shownRow->isCountry && !static_cast<ServerListCountryRecord&>(*shownRow).isExpanded &&
            static_cast<ServerListCountryRecord&>(*shownRow).code == code) {
          clickRow(row);
        }
      }
    }
    clickRow(rowOf(c.city));
    EXPECT_EQ(list->outlineView()->selectedRow(), -1) << c.name;
    ASSERT_EQ(routes.size(), 1u) << c.name;
    if (c.locked) {
      EXPECT_TRUE(main->selected.empty()) << c.name;
      ASSERT_EQ(events.events.size(), 1u) << c.name;
      EXPECT_EQ(events.events[0].first, "statistic.premiumServer");
      // The pointer is null for a route that is not modal, so it is checked before use.
      const auto* modal = routes[0].modalSettings();
      ASSERT_NE(modal, nullptr) << c.name;
      EXPECT_EQ(modal->kind, Route::ModalSettings::Kind::closable);
      EXPECT_EQ(modal->title, "Premium location");
      EXPECT_EQ(modal->action, "https://vessora.example/pricing/");
    } else {
      EXPECT_EQ(main->selected, std::vector<std::string>{c.city}) << c.name;
      EXPECT_TRUE(events.events.empty()) << c.name;
      EXPECT_TRUE(routes[0].is(Route::Case::back)) << c.name;
    }
  }
}

TEST_F(ServerListTest, ALockedPickCountsTheCityAndTheCountrysName) {
  open(Plan::freemium());
  clickRow(rowOf("DE"));
  clickRow(rowOf("Munich"));
  ASSERT_EQ(events.events.size(), 1u);
  // std::get throws when the value holds another type, so a changed parameter type fails the test
  // as well. The country is logged as "Germany", not as the code DE.
  const auto extra = std::get<coding::AnyDictionary>(events.events[0].second.at("extradata").value);
  EXPECT_EQ(std::get<std::string>(extra.at("city").value), "Munich");
  EXPECT_EQ(std::get<std::string>(extra.at("country").value), "Germany");
}

TEST_F(ServerListTest, CountryRowsOpenAndCloseWithTheirArrow) {
  open(Plan::freemium());
  auto arrow = [&](const char* code) {
    // The row is looked up on every call, as opening a country moves the rows below it and the
    // cell may be another one by then.
    auto cell = std::dynamic_pointer_cast<CountryServerCell>(list->outlineView()->viewAt(0, rowOf(code)));
    return cell ? cell->arrowImageShown() : std::string("no cell");
  };
  EXPECT_EQ(arrow("DE"), "countryArrowUp");
  clickRow(rowOf("DE"));
  EXPECT_EQ(shown(), "FR* | GB* | notice | FR | DE[Berlin,Munich] | NL");
  EXPECT_EQ(arrow("DE"), "countryArrowDown");
  clickRow(rowOf("DE"));
  EXPECT_EQ(shown(), "FR* | GB* | notice | FR | DE | NL");
  EXPECT_EQ(arrow("DE"), "countryArrowUp");

  // The notice is a header, not a choice.
  clickRow(2);
  // Row 2 is the notice, after FR* and GB*. The click changes no row, posts no route and leaves
  // nothing selected.
  EXPECT_EQ(shown(), "FR* | GB* | notice | FR | DE | NL");
  EXPECT_TRUE(routes.empty());
  EXPECT_EQ(list->outlineView()->selectedRow(), -1);
}

TEST_F(ServerListTest, SectionHeadersAndRowHeights) {
  open(Plan::freemium());
  // Opens the first FR, the free one. Paris becomes row 1 and the notice moves from 2 to 3, which
  // the fixed row numbers below count on.
  clickRow(rowOf("FR"));
  const auto& outline = *list->outlineView();
  ASSERT_EQ(shown(), "FR*[Paris] | GB* | notice | FR | DE | NL");
  auto notice = std::dynamic_pointer_cast<InfoServerCell>(outline.viewAt(0, 3));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->textField()->stringValue(), "Upgrade to Premium to use every location");
  EXPECT_DOUBLE_EQ(outline.rectOfRow(3).size.height, InfoServerCell::rowHeight);
  EXPECT_DOUBLE_EQ(outline.rectOfRow(0).size.height, CountryServerCell::rowHeight);
  EXPECT_DOUBLE_EQ(outline.rectOfRow(1).size.height, CityServerCell::rowHeight);
  auto country = std::dynamic_pointer_cast<CountryServerCell>(outline.viewAt(0, 0));
  ASSERT_NE(country, nullptr);
  EXPECT_EQ(country->titleField()->stringValue(), "France");
  EXPECT_EQ(outline.frameOfOutlineCellAtRow(0), appkit::Rect{}) << "no disclosure triangle";
}

TEST_F(ServerListTest, PingClassesAndHover) {
  open(Plan::premium("pro"));
  for (const char* code : {"FR", "DE"}) clickRow(rowOf(code));
  auto cell = [&](const char* city) {
    return std::dynamic_pointer_cast<CityServerCell>(list->outlineView()->viewAt(0, rowOf(city)));
  };
  // Munich does not answer, yet it gets the same image as the slow Berlin.
  const struct {
    const char* city;
    const char* image;
  } cases[] = {
      {"Paris", "Latency-high"}, {"Lyon", "Latency-medium"}, {"Berlin", "Latency-low"}, {"Munich", "Latency-low"}};
  for (const auto& c : cases) {
    ASSERT_NE(cell(c.city), nullptr) << c.city;
    EXPECT_EQ(cell(c.city)->latencyImageShown(), c.image) << c.city;
  }

  auto paris = cell("Paris");
  const auto rect = list->outlineView()->rectOfRow(rowOf("Paris"));
  // A point 100 in and 20 below the top of the Paris row, in window coordinates.
  const auto inside = list->outlineView()->convertPointToView({100, rect.origin.y + 20}, nullptr);
  send(window, appkit::EventType::mouseMoved, inside);
  EXPECT_EQ(paris->layer()->backgroundColor(), quartz::Color::rgb255(64, 71, 110));
  EXPECT_EQ(paris->titleField()->textColor(), quartz::Color::white());
  // Outside the Paris row, so the pointer leaves it and both colours return to their resting
  // values.
  send(window, appkit::EventType::mouseMoved, {5, 5});
  EXPECT_EQ(paris->layer()->backgroundColor(), quartz::Color::clear());
  EXPECT_EQ(paris->titleField()->textColor(), quartz::Color::rgb255(124, 134, 186));

  // Country rows do not light up.
  auto france = list->outlineView()->viewAt(0, rowOf("FR"));
  send(window, appkit::EventType::mouseMoved,
       list->outlineView()->convertPointToView({100, list->outlineView()->rectOfRow(rowOf("FR")).origin.y + 20},
                                               nullptr));
  // Passes when the cell has no layer at all or when its background is not the hover colour.
  EXPECT_FALSE(france->wantsLayer() && france->layer()->backgroundColor() == quartz::Color::rgb255(64, 71, 110));
}

TEST_F(ServerListTest, PingResultsFromThePingersThreadsReachTheRowOnTheMainQueue) {
  open(Plan::premium("pro"));
  clickRow(rowOf("DE"));
  // The list got a copy of this record, but the Server behind it is the same object, so the ping
  // set here is the one its row follows.
  auto berlin = main->records[2].server;
  std::thread pinger([berlin] { berlin->setPing(PingStatus::hight(0.01)); });
  // Joined before the first check, so the ping is certainly set by then. An old image after this
  // point means that the row is waiting for the main queue.
  pinger.join();
  auto cell = [&] {
    return std::dynamic_pointer_cast<CityServerCell>(list->outlineView()->viewAt(0, rowOf("Berlin")));
  };
  EXPECT_EQ(cell()->latencyImageShown(), "Latency-low") << "not before the main queue runs";
  advance(0);
  window->updateIfNeeded();
  EXPECT_EQ(cell()->latencyImageShown(), "Latency-high");
}

TEST_F(ServerListTest, CoordinatorPushesAndPopsThroughTheStack) {
  open(Plan::premium("pro"));
  EXPECT_EQ(stack->pushedAnimated, std::vector<bool>{false});
  bool completed = false;
  coordinator->finish(true, [&] { completed = true; });
  EXPECT_TRUE(completed);
  EXPECT_EQ(stack->poppedAnimated, std::vector<bool>{true});
  EXPECT_TRUE(coordinator->canHandle(Route::servers));
  EXPECT_FALSE(coordinator->canHandle(Route::back));

  // Without the main screen's presenter the list is empty and picks nothing.
  main->presenterAlive = false;
  // The finish above emptied the stack, so this push leaves one controller in it, the one counted
  // at the end of the test.
  openList();
  EXPECT_EQ(shown(), "");
  // The pick has nobody to go to and is dropped.
  coordinator->didSelect(main->records[0]);
  EXPECT_TRUE(main->selected.empty());

  // Without a stack the route does nothing.
  auto orphan = ServersCoordinator::make(std::weak_ptr<ViewControllersStackManager>{}, {});
  orphan->navigate(Route::servers);
  orphan->finish(false, {});
  EXPECT_EQ(stack->controllers.size(), 1u);
}

TEST_F(ServerListTest, ScrollingALongListReusesCells) {
  main->records.clear();
  for (int i = 0; i < 120; ++i) {
    main->records.push_back(place(Group::premium, "DE", "City " + std::to_string(i), PingStatus::medium(0.1)));
  }
  open(Plan::premium("pro"));
  // Opens the one country and gives 121 rows: the country and its 120 cities.
  clickRow(0);
  const auto& outline = *list->outlineView();
  const double visible = list->scrollView()->contentView()->bounds().size.height;
  const double bottom = outline.rectOfRow(outline.numberOfRows() - 1).origin.y;
  // The last stop is at most 100 short of the last row's top, which brings that row into view for
  // the check at the end.
  for (double y = 0; y < bottom; y += 100) {
    list->scrollView()->scrollTo({0, y});
    window->updateIfNeeded();
  }
  // The division drops the fraction, and the 2 makes up for rows cut off at the top and bottom.
  // Four more cells are allowed as spares; without reuse the count would grow with the rows
  // passed.
  const int inSight = static_cast<int>(visible / CityServerCell::rowHeight) + 2;
  EXPECT_LE(list->cellsMade(), inSight + 4);
  auto last = std::dynamic_pointer_cast<CityServerCell>(outline.viewAt(0, outline.numberOfRows() - 1));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->titleField()->stringValue(), "City 119");
}

// Runs of closed countries, runs of cities and the notice: each kind of
// cell has its own class, yet the list holds one screenful of cells and a
// few spare ones, not a screenful of each kind.
TEST_F(ServerListTest, AMixedListHoldsAScreenfulOfCellsWhateverTheKinds) {
  main->records.clear();
  // Thirty countries of twelve cities each, the first five of them free. Closed on the free plan,
  // that is 5 + 1 + 25 = 31 rows with the notice at row 5.
  for (int c = 10; c < 40; ++c) {
    const std::string country = "C" + std::to_string(c);
    for (int i = 10; i < 22; ++i) {
      main->records.push_back(place(c < 15 ? Group::freemium : Group::premium, country,
                                    country + " city " + std::to_string(i), PingStatus::medium(0.1)));
    }
  }
  open(Plan::freemium());
  auto& outline = *list->outlineView();
  // Goes from the bottom up, because opening a country moves just the rows below it and the
  // numbers still to come stay right. Rows 24, 16, 8 and 0 open, adding 4 x 12 cities to the 31
  // rows for 79 in all.
  for (int row = outline.numberOfRows() - 1; row >= 0; --row) {
    auto item = outline.itemAtRow(row);
    auto shown = ServersController::rowOf(item);
    if (shown && shown->isCountry && row % 8 == 0) {
      outline.expandItem(item);
      // The outline is opened directly and not by a click, so the record's flag is set by hand to
      // agree with it.
      static_cast<ServerListCountryRecord&>(*shown).isExpanded = true;
    }
  }
  window->updateIfNeeded();
  ASSERT_GT(outline.numberOfRows(), 70);

  // Weak pointers, so that watching the cells does not keep them alive. owner_less orders them by
  // their control block, which still works after a cell is gone.
  std::set<std::weak_ptr<appkit::View>, std::owner_less<>> seen;
  std::set<std::string> kinds;
  const double visible = list->scrollView()->contentView()->bounds().size.height;
  const double bottom = outline.frame().size.height - visible;
  for (double y = 0; y <= bottom + 29; y += 29) {
    // The loop runs one step past `bottom` and is capped here, so the last stop is the very end:
    // with a bottom of 100 the stops are 0, 29, 58, 87 and 100.
    list->scrollView()->scrollTo({0, std::min(y, bottom)});
    window->updateIfNeeded();
    int inSight = 0;
    for (int row = 0; row < outline.numberOfRows(); ++row) {
      if (auto cell = outline.viewAt(0, row)) {
        ++inSight;
        seen.insert(cell);
        const appkit::View& view = *cell;
        // typeid through a reference to a polymorphic class names the cell's actual class, not
        // View.
        kinds.insert(typeid(view).name());
      }
    }
    const auto held = std::count_if(seen.begin(), seen.end(), [](const auto& cell) { return !cell.expired(); });
    // The spares are counted once for the whole list. Keeping that many for each of the three
    // kinds could exceed this limit.
    ASSERT_LE(held, inSight + appkit::TableView::idleCellsKept) << "at " << y;
  }
  EXPECT_EQ(kinds.size(), 3u) << "every kind of row scrolled by";
  EXPECT_TRUE(outline.viewAt(0, outline.numberOfRows() - 1)) << "the end came into sight";
}
}  // namespace
}  // namespace vessora
