/*
 * Tests the account pane by publishing customers through a fake module and reading back the
 * labels, the opened links and the presenter's answers. open() builds a new presenter and pane,
 * while the fake module, the session and the list of opened links last for the whole test. A test
 * that needs a customer publishes it before open(). Expected texts are localization keys run
 * together with the values, not translated sentences. The time zone and the locale belong to the
 * process, so guards set them for a scope.
 */
#include "preferences/account_preferences.h"

#include <cstdlib>
#include <ctime>

#include "account/customer_module.h"
#include "platform/appkit/text_field.h"
#include "platform/system/command_runner.h"
#include "preferences/account_expiry.h"
#include "preferences/test/preferences_test_support.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

// The leak check passes over what this thread allocates while one lives:
// with LOCPATH set, the C library's newlocale keeps the list it parses out
// of it for good, which is none of ours to free.
extern "C" void __lsan_disable() __attribute__((weak));
// Both symbols are weak: in a build without the leak checker they are null, which is why the guard
// below tests each address before calling it.
extern "C" void __lsan_enable() __attribute__((weak));
class LeakCheckPaused {
 public:
  LeakCheckPaused() {
    if (__lsan_disable) __lsan_disable();
  }
  ~LeakCheckPaused() {
    if (__lsan_enable) __lsan_enable();
  }
  // A copy would call enable a second time for a single disable.
  LeakCheckPaused(const LeakCheckPaused&) = delete;
  LeakCheckPaused& operator=(const LeakCheckPaused&) = delete;
};

// The process's time zone for as long as it lives.
class TimeZone {
 public:
  // The member initializer sets TZ before the body runs, so tzset() picks up the new zone.
  explicit TimeZone(const char* zone) : zone_("TZ", zone) { tzset(); }
  ~TimeZone() { tzset(); }

 private:
  testing::ScopedEnvironment zone_;
};

// The defaults leave out the end date and the link, so a case names only what it checks. A plan of
// nullopt stays unset and doesn't turn into freemium.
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
    // Records URLs instead of opening them; routes that carry no URL are passed over.
    navigator_.setDestination([this](const Route& route) {
      if (const auto* url = route.url()) opened.push_back(*url);
    });
  }

  // The order matters: the pane's constructor needs the presenter, and view() comes last, when the
  // presenter already has its input to write to. A second call replaces both objects.
  void open() {
    auto s = services();
    s.customers = customers_;
    presenter_ = AccountPreferencesPresenter::make(s);
    pane_ = appkit::make<AccountPreferencesViewController>(presenter_, PreferencesSettings().website, navigator_);
    presenter_->setViewInput(pane_);
    pane_->view();
  }

  std::shared_ptr<testing::FakeCustomerModule> customers_ = std::make_shared<testing::FakeCustomerModule>();
  std::shared_ptr<AccountPreferencesPresenter> presenter_;
  std::shared_ptr<AccountPreferencesViewController> pane_;
  std::vector<std::string> opened;
};

// Only premium hides the upgrade button. No customer and a customer without a plan both read as
// freemium, while an unrecognized plan leaves the label empty and still offers the upgrade.
TEST_F(AccountPaneTest, ShowsThePlanAndOffersAnUpgradeUnlessPremium) {
  // This key ends in a space of its own; the user name key runs straight into the address.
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
  // The end itself still counts as day 0, and one second later it has expired. 12:00+0200 is 10:00
  // UTC, so 49 hours before it gives 2 whole days. 01:00+0200 is 23:00 UTC on the day before, so
  // the date reads Apr 30. The last row lacks the T and the zone, so no line is shown.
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
  testing::ScopedEnvironment english("LC_ALL", "C");
  // Etc names have their sign turned round: GMT-2 is two hours ahead of UTC and GMT-11 eleven. In
  // both, 23:00 UTC on Apr 30 is already May 1, so a date printed in local time would fail.
  for (const char* zone : {"Etc/GMT-2", "Etc/GMT-11", "America/New_York"}) {
    TimeZone inZone(zone);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(zone) + " " + c.endDate);
      customers_->publish(customer(Customer::Plan::freemium(), c.endDate));
      open();
      EXPECT_EQ(presenter_->expirationText(c.now), c.line);
      // Read after expirationText(): the same end date is expected to give true or false by c.now
      // alone, so that call has to leave its answer in the presenter.
      EXPECT_EQ(presenter_->allowSignOut().value_or(true), c.allowSignOut);
    }
  }
}

// Apart from the empty text, each one breaks a single thing: no time, no digits in the fraction, a
// letter among them, a day February lacks, hour 25, an offset of 25 hours, and text after the Z.
TEST_F(AccountPaneTest, EndDatesOfNeitherFormAreRefused) {
  for (const char* text : {"", "2030-05-01", "2030-05-01T10:00:00.Z", "2030-05-01T10:00:00.1aZ",
                           "2030-02-30T10:00:00.000Z", "2030-05-01T25:00:00.000Z", "2030-05-01T10:00:00+2500",
                           "2030-05-01T10:00:00.000Zjunk"}) {
    EXPECT_FALSE(parseEndDate(text)) << text;
  }
}

TEST_F(AccountPaneTest, AFractionOfAnyLengthIsRead) {
  using std::chrono::milliseconds;
  const auto end = dispatch::Date{std::chrono::seconds(1'903'860'000)};  // 2030-05-01 10:00:00 UTC
  // Digits count by place, so .5 is 500 ms and not 5. Past three digits the value is cut, not
  // rounded: twelve nines give 999 ms, where rounding would reach the next second.
  const struct {
    const char* text;
    dispatch::Date moment;
  } cases[] = {
      {"2030-05-01T10:00:00.5Z", end + milliseconds(500)},
      {"2030-05-01T10:00:00.25Z", end + milliseconds(250)},
      {"2030-05-01T10:00:00.123456Z", end + milliseconds(123)},
      {"2030-05-01T10:00:00.999999999999Z", end + milliseconds(999)},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEndDate(c.text), c.moment) << c.text;

  testing::ScopedEnvironment english("LC_ALL", "C");
  // The same long fraction once more, now through the pane: one second past 10:00:00 is 877 ms
  // after this end.
  customers_->publish(customer(Customer::Plan::freemium(), "2030-05-01T10:00:00.123456Z"));
  open();
  EXPECT_EQ(presenter_->expirationText(end + std::chrono::seconds(1)),
            "preference.authentication.expiredAtMay 1, 2030");
}

// Days are counted on the calendar: noon to noon is one day even when the
// clocks change in between.
TEST_F(AccountPaneTest, DaysAreCalendarDaysAcrossDaylightSaving) {
  using std::chrono::seconds;
  const auto springNoon = dispatch::Date{seconds(1'899'306'000)};  // 2030-03-09 12:00 EST
  const auto autumnNoon = dispatch::Date{seconds(1'919'865'600)};  // 2030-11-02 12:00 EDT
  // The third row spans 191 hours, one short of eight times 24, yet counts 8 days because both
  // ends are at noon.
  const struct {
    dispatch::Date now;
    const char* endDate;
    std::string days, date;
  } cases[] = {
      {springNoon, "2030-03-10T16:00:00.000Z", "1", "Mar 10, 2030"},  // next noon, 23 hours on
      {springNoon, "2030-03-10T15:59:59.999Z", "0", "Mar 10, 2030"},
      {springNoon, "2030-03-17T16:00:00.000Z", "8", "Mar 17, 2030"},
      {autumnNoon, "2030-11-03T17:00:00.000Z", "1", "Nov 3, 2030"},  // next noon, 25 hours on
      {autumnNoon, "2030-11-03T16:30:00.000Z", "0", "Nov 3, 2030"},  // 24.5 hours, still before noon
  };
  // The count follows the local calendar. In UTC the first row would run from 17:00 to 16:00 and
  // give 0.
  TimeZone inZone("America/New_York");
  testing::ScopedEnvironment english("LC_ALL", "C");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endDate);
    customers_->publish(customer(Customer::Plan::freemium(), c.endDate));
    open();
    EXPECT_EQ(presenter_->expirationText(c.now), "preference.authentication.expirationInFirst" + c.days +
                                                     "preference.authentication.expirationInSecond" + c.date);
  }
}

TEST_F(AccountPaneTest, TheMonthIsNamedInThePersonsLanguage) {
  // A German locale of the test's own; the system may have none installed.
  testing::TempFolder locales;
  const auto made = system::runCommand("/usr/bin/localedef",
                                       {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()},
                                       std::chrono::seconds(60));
  // Stops here, since the German rows below can't pass without the compiled locale.
  ASSERT_FALSE(made.failed()) << made.error;
  testing::ScopedEnvironment path("LOCPATH", locales.path().string());
  LeakCheckPaused paused;
  TimeZone inZone("UTC");
  const auto end = dispatch::Date{std::chrono::seconds(1'903'860'000)};  // 2030-05-01 10:00:00 UTC
  // Only the month's short name changes with the language; the order of month, day and year stays.
  // A locale that doesn't exist falls back to the English name.
  const struct {
    const char* locale;
    const char* endDate;
    const char* date;
  } cases[] = {
      {"de_DE.UTF-8", "2030-05-01T10:00:00.000Z", "Mai 1, 2030"},
      {"de_DE.UTF-8", "2030-03-01T10:00:00.000Z", "M\u00E4r 1, 2030"},
      {"C", "2030-05-01T10:00:00.000Z", "May 1, 2030"},
      {"xx_NOWHERE.UTF-8", "2030-05-01T10:00:00.000Z", "May 1, 2030"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // LC_ALL outranks LC_TIME and LANG, so the machine's own settings don't matter.
    testing::ScopedEnvironment language("LC_ALL", c.locale);
    customers_->publish(customer(Customer::Plan::freemium(), c.endDate));
    open();
    // A year past the May end lies beyond the March one too, so every row takes the expired line.
    const auto line = presenter_->expirationText(end + std::chrono::hours(24 * 365));
    EXPECT_EQ(line, std::string("preference.authentication.expiredAt") + c.date);
  }
}

TEST_F(AccountPaneTest, UpgradeOpensTheAccountPageOnlyWithAValidLink) {
  // Without a usable link the click neither opens a page nor logs the event.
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
    // Drops what was logged up to here, so the comparison below sees only the click's events.
    takeEvents();
    pane_->updateButton()->performClick();
    // Work the click leaves queued on the clock has to run before the results are compared.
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

// The customer stays published, so the labels have to empty because of the session alone, in a
// pane that is already open.
TEST_F(AccountPaneTest, SigningOutEmptiesTheValues) {
  customers_->publish(customer(Customer::Plan::overquota(), "2030-05-01T10:00:00.000Z"));
  signIn();
  open();
  // Makes sure there was a text to clear; otherwise the last check would prove nothing.
  EXPECT_FALSE(pane_->expireField()->stringValue().empty());
  signOut();
  EXPECT_EQ(pane_->usernameValueField()->stringValue(), "");
  EXPECT_EQ(pane_->planField()->stringValue(), "");
  EXPECT_EQ(pane_->expireField()->stringValue(), "");
}

}  // namespace
}  // namespace vessora
