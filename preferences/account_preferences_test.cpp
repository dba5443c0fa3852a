#include "preferences/account_preferences.h"

#include <cstdlib>
#include <ctime>

#include "account/customer_module.h"
#include "platform/appkit/text_field.h"
#include "preferences/account_expiry.h"
#include "preferences/preferences_test_support.h"
#include "ui/controls/flat_button.h"
#include "ui/routes/navigate.h"

namespace vessora {
namespace {

// The process's time zone for as long as it lives.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) : zone_("TZ", zone) { tzset(); }
  ~TimeZone() { tzset(); }

 private:
  testing::ScopedEnvironment zone_;
};

Customer customer(std::optional<Customer::Plan> plan, std::string endDate = "",
                  std::optional<std::string> loginUrl = std::nullopt) {
  Customer c;
  c.plan = std::move(plan);
  c.endDate = std::move(endDate);
  c.loginUrl = std::move(loginUrl);
  return c;
}

class AccountPaneTest : public testing::PreferencesTest {
 protected:
  AccountPaneTest() {
    setRouteDestination([this](const Route& route) {
      if (const auto* url = route.url()) opened.push_back(*url);
    });
  }
  ~AccountPaneTest() override { setRouteDestination({}); }

  void open() {
    auto s = services();
    s.customers = customers_;
    presenter_ = AccountPreferencesPresenter::make(s);
    pane_ = appkit::make<AccountPreferencesViewController>(presenter_);
    presenter_->setViewInput(pane_);
    pane_->view();
  }

  std::shared_ptr<testing::FakeCustomers> customers_ = std::make_shared<testing::FakeCustomers>();
  std::shared_ptr<AccountPreferencesPresenter> presenter_;
  std::shared_ptr<AccountPreferencesViewController> pane_;
  std::vector<std::string> opened;
};

TEST_F(AccountPaneTest, ShowsThePlanAndOffersAnUpgradeUnlessPremium) {
  const std::string title = "preference.authentication.plan.title ";
  const struct {
    std::optional<Customer> shown;
    std::string plan;
    bool upgradeHidden;
  } cases[] = {
      {std::nullopt, title + "preference.authentication.plan.freemium", false},
      {customer(std::nullopt), title + "preference.authentication.plan.freemium", false},
      {customer(Customer::Plan::freemium()), title + "preference.authentication.plan.freemium", false},
      {customer(Customer::Plan::overquota()), title + "preference.authentication.plan.overquota", false},
      {customer(Customer::Plan::premium("gold")), title + "preference.authentication.plan.premium", true},
      {customer(Customer::Plan::unrecognized("mystery")), "", false},
  };
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    customers_->publish(c.shown);
    open();
    EXPECT_EQ(pane_->planField()->stringValue(), c.plan);
    EXPECT_EQ(pane_->updateButton()->isHidden(), c.upgradeHidden);
    EXPECT_EQ(pane_->usernameValueField()->stringValue(), "preference.authentication.usernamejo@example.org");
  }
}

// The end date names a moment: what the pane shows of it is the same in
// every time zone.
TEST_F(AccountPaneTest, ExpiryIsReadAndShownInUtcWhateverTheTimeZone) {
  using std::chrono::hours, std::chrono::seconds;
  const auto end = dispatch::Date{seconds(1'903'860'000)};  // 2030-05-01 10:00:00 UTC
  const std::string first = "preference.authentication.expirationInFirst";
  const std::string second = "preference.authentication.expirationInSecond";
  const struct {
    const char* endDate;
    dispatch::Date now;
    std::string line;
    bool allowSignOut;
  } cases[] = {
      {"2030-05-01T10:00:00.000Z", end - hours(36), first + "1" + second + "May 1, 2030", true},
      {"2030-05-01T10:00:00.000Z", end - hours(5), first + "0" + second + "May 1, 2030", true},
      {"2030-05-01T10:00:00.000Z", end, first + "0" + second + "May 1, 2030", true},
      {"2030-05-01T10:00:00.000Z", end + seconds(1), "preference.authentication.expiredAtMay 1, 2030", false},
      {"2030-05-01T12:00:00+0200", end - hours(49), first + "2" + second + "May 1, 2030", true},
      {"2030-05-01T01:00:00+0200", end - hours(24), first + "0" + second + "Apr 30, 2030", true},
      {"2030-05-01 10:00:00", end, "", true},
  };
  for (const char* zone : {"Etc/GMT-2", "Etc/GMT-11", "America/New_York"}) {
    TimeZone inZone(zone);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + c.endDate);
      customers_->publish(customer(Customer::Plan::freemium(), c.endDate));
      open();
      EXPECT_EQ(presenter_->expirationText(c.now), c.line);
      EXPECT_EQ(presenter_->allowSignOut().value_or(true), c.allowSignOut);
    }
  }
}

TEST_F(AccountPaneTest, EndDatesOfNeitherFormAreRefused) {
  for (const char* text : {"", "2030-05-01", "2030-05-01T10:00:00.00Z", "2030-02-30T10:00:00.000Z",
                           "2030-05-01T25:00:00.000Z", "2030-05-01T10:00:00+2500", "2030-05-01T10:00:00.000Zjunk"}) {
    EXPECT_FALSE(parseEndDate(text)) << text;
  }
}

TEST_F(AccountPaneTest, UpgradeOpensTheAccountPageOnlyWithAValidLink) {
  const struct {
    std::optional<std::string> loginUrl;
    std::vector<std::string> opened;
    std::vector<std::string> events;
  } cases[] = {
      {"https://example.org/account?t=1", {"https://example.org/account?t=1"},
       {"event statistic.upgradeButton [screen_id = preferences]"}},
      {std::nullopt, {}, {}},
      {"not a url", {}, {}},
  };
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loginUrl.value_or("none"));
    opened.clear();
    customers_->publish(customer(Customer::Plan::freemium(), "", c.loginUrl));
    open();
    takeEvents();
    pane_->updateButton()->performClick();
    clock_.runUntilIdle();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(takeEvents(), c.events);
  }
}

TEST_F(AccountPaneTest, LinksOpenTheTermsAndThePrivacyPolicy) {
  open();
  pane_->hyperlinkTextFieldClicked(*pane_->termsOfService());
  pane_->hyperlinkTextFieldClicked(*pane_->privacyPolicy());
  clock_.runUntilIdle();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.vessora.net/terms-of-service",
                                              "https://www.vessora.net/privacy-policy"}));
}

TEST_F(AccountPaneTest, SigningOutEmptiesTheValues) {
  customers_->publish(customer(Customer::Plan::overquota(), "2030-05-01T10:00:00.000Z"));
  signIn();
  open();
  EXPECT_FALSE(pane_->expireField()->stringValue().empty());
  signOut();
  EXPECT_EQ(pane_->usernameValueField()->stringValue(), "");
  EXPECT_EQ(pane_->planField()->stringValue(), "");
  EXPECT_EQ(pane_->expireField()->stringValue(), "");
}

}  // namespace
}  // namespace vessora
