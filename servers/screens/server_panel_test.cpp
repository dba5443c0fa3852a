/*
 * Tests the selected-location panel with its real view and presenter over a fake main screen. A
 * test sets the fake's fields, then either attaches the panel to a window or emits an update, and
 * reads the panel's text fields. Clicks go through the window, and the routes they post are
 * collected by the base fixture. The fixture holds the one lasting strong pointer to the fake main
 * screen, which lets a test take that screen away.
 */
#include <gtest/gtest.h>

#include "servers/screens/test/screens_test_support.h"
#include "servers/screens/server_panel_view.h"

#include "platform/appkit/test_support.h"
#include "platform/quartz/text_layer.h"

namespace vessora {
namespace {

class PanelOwner final : public ServerPanelOutput {
 public:
  Emitter<Void>& updateEmitter() override { return updates; }
  std::optional<ServerRecord> selectedRecord() const override { return selected; }
  std::optional<Customer> customer() const override { return customerRecord; }
  bool hasModuleOutput() const override { return coordinatorAlive; }

  // Changing the fields below tells nobody; a test emits here to have an attached panel read them
  // again.
  Emitter<Void> updates;
  std::optional<ServerRecord> selected;
  std::optional<Customer> customerRecord;
  bool coordinatorAlive = true;
};

// The code comes first here but the city comes first in the record. An empty Server will do, since
// the presenter reads just the country code and the city.
ServerRecord record(std::string code, std::string city) {
  return {Server::Group::freemium, std::move(city), std::move(code), std::make_shared<Server>()};
}

Customer customerOn(std::optional<Customer::Plan> plan, std::optional<std::string> loginUrl) {
  Customer customer;
  customer.plan = std::move(plan);
  customer.loginUrl = std::move(loginUrl);
  return customer;
}

class ServerPanelTest : public testing::ServerScreensTest {
 protected:
  ServerPanelTest() { presenter->setViewInput(panel); }

  // A selection made before this call shows once the panel is attached, without an update being
  // emitted.
  void attach() {
    window = shownWindow({0, 0, 320, 120});
    window->contentView()->addSubview(panel);
    appkit::LayoutConstraint::activate({panel->leadingAnchor().equalTo(window->contentView()->leadingAnchor()),
                                        panel->trailingAnchor().equalTo(window->contentView()->trailingAnchor()),
                                        panel->topAnchor().equalTo(window->contentView()->topAnchor())});
    window->updateIfNeeded();
  }
  void clickPanel() {
    click(window, panel->convertPointToView({10, 40}, nullptr));
    // The click's route is posted and not delivered at once, so the queue has to run before
    // `routes` is read.
    advance(0);
  }

  // The order of these members matters: the presenter is built from `main` and the panel from the
  // presenter, and members are initialised in the order they are declared.
  std::shared_ptr<PanelOwner> main = std::make_shared<PanelOwner>();
  std::shared_ptr<ServerPanelPresenter> presenter = ServerPanelPresenter::make(main, navigator);
  std::shared_ptr<ServerPanelView> panel = appkit::make<ServerPanelView>(presenter);
  appkit::WindowPtr window;
};

TEST_F(ServerPanelTest, HiddenAndDeafWithoutASelection) {
  attach();
  EXPECT_TRUE(panel->isHidden());
  // The presenter does not ask for a selection on a click and would post the route to the list. It
  // is the hidden panel that must not pass the click on.
  clickPanel();
  EXPECT_TRUE(routes.empty());
}

TEST_F(ServerPanelTest, ShowsTheSelectionByCountryNameAtEveryUpdate) {
  attach();
  // Whichever way the main screen chose it: nearest, last used or random.
  for (const auto& [code, city, country] :
       {std::tuple{"NL", "Amsterdam", "Netherlands"}, std::tuple{"JP", "Tokyo", "Japan"},
        std::tuple{"US", "Dallas", "United States"}}) {
    main->selected = record(code, city);
    // The fields are read right after this, with no advance between, so the update has to reach
    // the panel within the call.
    main->updates.emit({});
    EXPECT_EQ(panel->countryField()->stringValue(), country);
    EXPECT_EQ(panel->cityField()->stringValue(), city);
  }
  main->selected = record("DE", "Berlin");
  main->updates.emit({});
  EXPECT_FALSE(panel->isHidden());
  EXPECT_TRUE(panel->useHandCursor());
  EXPECT_EQ(panel->countryField()->stringValue(), "Germany");
  EXPECT_EQ(panel->cityField()->stringValue(), "Berlin");
  EXPECT_EQ(panel->headerField()->stringValue(), "SELECTED LOCATION");

  // Over quota looks the same; a code the table lacks shows as it is.
  main->customerRecord = customerOn(Customer::Plan::overquota(), std::nullopt);
  // QQ has no country name, so the resolver hands back the code itself.
  main->selected = record("QQ", "Nowhere");
  main->updates.emit({});
  EXPECT_EQ(panel->countryField()->stringValue(), "QQ");

  main->selected.reset();
  main->updates.emit({});
  EXPECT_TRUE(panel->isHidden());
}

// A name too long for its room beside the map ends in an ellipsis rather
// than in half a letter at the field's edge.
TEST_F(ServerPanelTest, ALongNameEndsInAnEllipsis) {
  main->selected = record("BA", "Santa Cruz de la Sierra de los Andes");
  attach();
  for (const auto& [field, name] : {std::pair{panel->countryField(), "Bosnia and Herzegovina"},
                                    std::pair{panel->cityField(), "Santa Cruz de la Sierra de los Andes"}}) {
    SCOPED_TRACE(name);
    // The field keeps the full name; the shortening is found in the text layer that draws it.
    EXPECT_EQ(field->stringValue(), name);
    const auto shown = std::dynamic_pointer_cast<quartz::TextLayer>(appkit::test::textLayerOf(*field));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->string().ends_with("\u2026")) << shown->string();
    // The beginning must survive the cut: "Bosnia a" and "Santa Cr".
    EXPECT_EQ(shown->string().substr(0, 8), std::string(name).substr(0, 8));
  }
}

TEST_F(ServerPanelTest, CaptionSitsOnTheTopRule) {
  main->selected = record("FR", "Paris");
  attach();
  const auto header = panel->headerField()->frame();
  const auto rule = panel->topLine()->frame();
  EXPECT_DOUBLE_EQ(panel->frame().size.height, ServerPanelView::panelHeight);
  // The two checks together mean that the rule and the caption overlap in height: a rule from 5 to
  // 6 and a caption from 0 to 10 pass, as 5 < 10 and 6 > 0.
  EXPECT_LT(rule.origin.y, header.origin.y + header.size.height);
  EXPECT_GT(rule.origin.y + rule.size.height, header.origin.y);
  EXPECT_EQ(panel->headerField()->backgroundColor(), quartz::Color::rgb255(21, 25, 53));
  // Added after the rule, so it covers the rule where the text stands.
  const auto& subviews = panel->subviews();
  EXPECT_LT(std::find(subviews.begin(), subviews.end(), panel->topLine()),
            std::find(subviews.begin(), subviews.end(), panel->headerField()));
}

// Being over quota is what brings up the dialog; the login link just decides whether its button
// has an action. A link on a free plan or without a plan changes nothing, and over quota an empty,
// file or program link leaves the action unset.
TEST_F(ServerPanelTest, ClickRouteByPlan) {
  const struct {
    const char* name;
    std::optional<Customer> customer;
    std::optional<std::string> action;  // for the over-quota dialog
    bool dialog;
  } cases[] = {
      {"no customer", std::nullopt, std::nullopt, false},
      {"no plan", customerOn(std::nullopt, "https://vessora.example/up"), std::nullopt, false},
      {"free", customerOn(Customer::Plan::freemium(), "https://vessora.example/up"), std::nullopt, false},
      {"premium", customerOn(Customer::Plan::premium("pro"), std::nullopt), std::nullopt, false},
      {"over quota", customerOn(Customer::Plan::overquota(), "https://vessora.example/up"),
       "https://vessora.example/up", true},
      {"over quota, no link", customerOn(Customer::Plan::overquota(), std::nullopt), std::nullopt, true},
      {"over quota, empty link", customerOn(Customer::Plan::overquota(), ""), std::nullopt, true},
      {"over quota, file link", customerOn(Customer::Plan::overquota(), "file:///etc/passwd"), std::nullopt, true},
      {"over quota, program link", customerOn(Customer::Plan::overquota(), "x-terminal:run"), std::nullopt, true},
  };
  main->selected = record("DE", "Berlin");
  attach();
  for (const auto& c : cases) {
    routes.clear();
    // No update is emitted after this change: a click reads the customer for itself.
    main->customerRecord = c.customer;
    clickPanel();
    ASSERT_EQ(routes.size(), 1u) << c.name;
    if (!c.dialog) {
      // The list's route carries no dialog to look into, so the case ends here.
      EXPECT_TRUE(routes[0].is(Route::Case::servers)) << c.name;
      continue;
    }
    const auto* modal = routes[0].modalSettings();
    ASSERT_NE(modal, nullptr) << c.name;
    EXPECT_EQ(modal->kind, Route::ModalSettings::Kind::image) << c.name;
    EXPECT_EQ(modal->named, "connection.lock") << c.name;
    EXPECT_EQ(modal->title, "You have used this month's traffic") << c.name;
    EXPECT_EQ(modal->buttonTitle, "Upgrade") << c.name;
    EXPECT_EQ(modal->action, c.action) << c.name;
  }
}

TEST_F(ServerPanelTest, NothingOnceTheMainScreenIsGone) {
  main->selected = record("DE", "Berlin");
  attach();
  // The selection is still there and the panel still shows, so it is the presenter that holds the
  // route back.
  main->coordinatorAlive = false;
  clickPanel();
  EXPECT_TRUE(routes.empty()) << "no coordinator to take the route";

  main->coordinatorAlive = true;
  // Drops the last strong pointer to the main screen, and the presenter's weak one goes empty. The
  // flag was set back to true first, so it cannot be what stops this click.
  main.reset();
  clickPanel();
  EXPECT_TRUE(routes.empty()) << "no main screen to ask";
}

}  // namespace
}  // namespace vessora
