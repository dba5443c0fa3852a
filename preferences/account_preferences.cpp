/*
 * Shows the signed-in person's name, plan and subscription end, and opens the upgrade and legal
 * pages. The presenter turns session and customer data into finished texts and pushes them to the
 * view, which only displays them and reports clicks. Loading the view and each session event take
 * the same path: update() stores the upgrade address, then render() builds the texts if a view is
 * attached. The controller owns the presenter, while the presenter refers back to it weakly, so
 * neither keeps the other alive in a circle.
 */
#include "preferences/account_preferences.h"

#include "account/customer_module.h"
#include "account/session.h"
#include "foundation/logging/comet.h"
#include "foundation/support/constants.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/net/url.h"
#include "platform/quartz/font.h"
#include "preferences/account_expiry.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

using prefstyle::localized;

// No customer, or one without a plan, counts as freemium. An unrecognized plan gives an empty
// text, which render() takes as the sign to leave out the plan's title too.
std::string planText(const std::optional<Customer>& customer) {
  const auto kind = customer && customer->plan ? customer->plan->kind : Customer::Plan::Kind::freemium;
  switch (kind) {
    case Customer::Plan::Kind::freemium: return localized("preference.authentication.plan.freemium");
    case Customer::Plan::Kind::overquota: return localized("preference.authentication.plan.overquota");
    case Customer::Plan::Kind::premium: return localized("preference.authentication.plan.premium");
    case Customer::Plan::Kind::unrecognized: return {};
  }
  return {};
}

// The search goes on where the cut was made, so a match formed partly by text before the cut
// stays: removing "ab" from "aabb" leaves "ab". `part` must not be empty, as an empty one is found
// at every position and the loop would not end.
std::string removingAll(std::string text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

}  // namespace

// Subscribing needs a weak pointer to the presenter, which exists only once a shared pointer owns
// it; hence this function instead of the constructor.
std::shared_ptr<AccountPreferencesPresenter> AccountPreferencesPresenter::make(PreferencesServices services) {
  auto presenter = std::make_shared<AccountPreferencesPresenter>(Private{}, std::move(services));
  if (presenter->services_.session) {
    // Held weakly so that the subscription does not keep a closed pane's presenter alive. The
    // callback answers true as long as the presenter exists and false afterwards.
    std::weak_ptr<AccountPreferencesPresenter> weak = presenter;
    presenter->services_.session->sessionEmitter().subscribe([weak](const auto&) {
      auto self = weak.lock();
      if (!self) return false;
      self->update();
      return true;
    });
  }
  return presenter;
}

// Two absences end up as one here: nothing published yet, and a published value that says there is
// no customer.
std::optional<Customer> AccountPreferencesPresenter::currentCustomer() const {
  if (!services_.customers) return std::nullopt;
  const auto& published = services_.customers->customerEmitter().value();
  return published ? *published : std::nullopt;
}

// With a customer present, the address is replaced, or cleared if it is absent or cannot be
// parsed. Without a customer the stored one stays as it was.
void AccountPreferencesPresenter::update() {
  if (services_.customers && services_.customers->customer()) {
    const auto& loginUrl = services_.customers->customer()->loginUrl;
    const auto url = loginUrl ? net::URL::parse(*loginUrl) : std::nullopt;
    actionUrl_ = url ? std::optional(url->string()) : std::nullopt;
  }
  // Only asks whether a view is attached; render() takes its own reference for as long as it
  // works.
  if (viewInput_.lock()) render();
}

// Besides returning the text this sets allowSignOut_, which render() reads afterwards. With no
// customer or an unreadable end date it returns an empty text and leaves that flag unchanged.
std::string AccountPreferencesPresenter::expirationText(dispatch::Date now) {
  const auto customer = currentCustomer();
  const auto end = customer ? parseEndDate(customer->endDate) : std::nullopt;
  if (!end) return {};
  const auto date = endDateText(*end);
  // An end exactly at `now` is not yet expired and shows as 0 days. As past dates leave here, the
  // count below is never negative.
  if (*end < now) {
    allowSignOut_ = false;
    return localized("preference.authentication.expiredAt") + date;
  }
  allowSignOut_ = true;
  // Whole days, rounded down: with no clock change in between, an end 36 hours ahead reads as 1
  // day. The count stands between two localized pieces, with the date at the end.
  return localized("preference.authentication.expirationInFirst") + std::to_string(daysUntil(now, *end)) +
         localized("preference.authentication.expirationInSecond") + date;
}

void AccountPreferencesPresenter::render() {
  auto view = viewInput_.lock();
  if (!view) return;
  const auto record = services_.session ? services_.session->currentRecord() : std::nullopt;
  if (!record) {
    // Nobody is signed in: three empty values tell the view to blank its texts.
    view->update(std::nullopt, std::nullopt, std::nullopt);
    return;
  }
  const auto customer = currentCustomer();
  AccountPreferenceRecord shown;
  // Has to come before allowSignOut_ is read below, because expirationText() decides it.
  shown.expire = expirationText(dispatch::date());
  shown.email = localized("preference.authentication.username") + record->username;
  const auto plan = planText(customer);
  shown.plan = plan.empty() ? std::string() : localized("preference.authentication.plan.title") + " " + plan;
  // True until a readable end date has settled the question.
  shown.allowSignOut = allowSignOut_.value_or(true);
  shown.planValue = customer && customer->plan ? *customer->plan : Customer::Plan::freemium();
  // Only a plan known to be premium hides the upgrade button; an absent, unrecognized or used-up
  // plan still offers it.
  const bool premium = customer && customer->plan && customer->plan->kind == Customer::Plan::Kind::premium;
  view->update(shown, !premium, removingAll(shown.email, "Username: "));
}

void AccountPreferencesPresenter::upgrade() {
  // Without a stored address nothing happens, and no click is logged either, so each logged event
  // belongs to an opened page.
  if (!actionUrl_) return;
  if (services_.events) {
    services_.events->event(std::string(statisticUpgradeButtonEventName),
                            {{"extradata", LogParameters{{"screen_id", "preferences"}}}}, std::nullopt);
  }
  services_.navigator.navigate(Route::navigate(*actionUrl_));
}

// View.

AccountPreferencesViewController::AccountPreferencesViewController(std::shared_ptr<AccountPreferencesViewOutput> output,
                                                                   std::string website, Navigator navigator)
    : PreferencePane(pane::account),
      usernameValueField_(makeLabel()),
      usernameField_(makeLabel()),
      subscription_(makeLabel()),
      planField_(makeLabel()),
      expireField_(makeLabel()),
      accountDetailesField_(makeLabel()),
      updateButton_(appkit::make<FlatButton>()),
      termsOfService_(appkit::make<HyperlinkTextField>(appkit::Rect{}, std::nullopt, appkit::TextAlignment::left)),
      privacyPolicy_(appkit::make<HyperlinkTextField>(appkit::Rect{}, std::nullopt, appkit::TextAlignment::left)),
      output_(std::move(output)),
      website_(std::move(website)),
      navigator_(std::move(navigator)) {}

// Called while the constructor is still initialising members, so it must not rely on any of them.
std::shared_ptr<appkit::TextField> AccountPreferencesViewController::makeLabel() {
  auto label = appkit::make<appkit::TextField>();
  label->setBezeled(false);
  label->setDrawsBackground(false);
  label->setEditable(false);
  label->setSelectable(false);
  // Otherwise the constraints derived from the label's frame would conflict with those set in
  // setupConstraints().
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setFocusRingType(appkit::FocusRingType::none);
  label->setAlignment(appkit::TextAlignment::center);
  return label;
}

void AccountPreferencesViewController::loadView() {
  auto root = appkit::make<appkit::View>(appkit::Rect{0, 0, prefstyle::paneWidth, prefstyle::paneHeight});
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The root view takes no constraints from its frame, so its size has to be stated here for the
  // layout to keep it.
  appkit::LayoutConstraint::activate({root->widthAnchor().equalToConstant(prefstyle::paneWidth),
                                      root->heightAnchor().equalToConstant(prefstyle::paneHeight)});
  setView(root);
}

// The order counts: constraints can join only views that share an ancestor, so the subviews are
// added first. The update comes last and fills labels that are by then in place.
void AccountPreferencesViewController::viewDidLoad() {
  PreferencePane::viewDidLoad();
  setupViews();
  setupConstraints();
  output_->update();
}

void AccountPreferencesViewController::setupViews() {
  auto style = [](appkit::TextField& field, const std::string& text, quartz::Color color, double size) {
    field.setStringValue(text);
    field.setTextColor(color);
    field.setFont(quartz::Font::namedOrSystem("Spartan-Regular", size));
  };
  style(*accountDetailesField_, "Account Details", quartz::Color::white(), 16);
  style(*usernameField_, "Username", quartz::Color::white(), 15);
  // The value labels start empty and get their text from update().
  style(*usernameValueField_, "", prefstyle::description, 12);
  style(*subscription_, "Subscription", quartz::Color::white(), 15);
  style(*planField_, "", prefstyle::description, 12);
  style(*expireField_, "", prefstyle::description, 12);

  updateButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  updateButton_->setTitle(localized("preference.authentication.plan.upgrade"));
  updateButton_->setFont(quartz::Font::namedOrSystem("Spartan-Bold", 12.5));
  updateButton_->setTitleNormalColor(quartz::Color::white());
  updateButton_->setBackgroundNormalColor(quartz::Color::rgb255(42, 216, 153));
  updateButton_->setBackgroundHighlightColor(quartz::Color::rgb255(23, 176, 121));
  updateButton_->setMomentary(true);
  updateButton_->setCornerRadius(18);
  // The controller owns the button and the button owns its action, so a strong reference here
  // would keep all three alive. sharedAs() needs a controller already held by a shared pointer,
  // which is why this is not done in the constructor.
  updateButton_->setOnAction(
      appkit::weakAction(sharedAs<AccountPreferencesViewController>(),
                         [](AccountPreferencesViewController& self) { self.output_->upgrade(); }));

  std::weak_ptr<HyperlinkTextFieldDelegate> self = sharedAs<AccountPreferencesViewController>();
  // The pairs copy pointers, not controls, so the loop sets up the two member fields themselves.
  // Both report to the same delegate method, which tells them apart by address.
  for (auto [link, key] : {std::pair{termsOfService_, "preference.authentication.termsOfService"},
                           std::pair{privacyPolicy_, "preference.authentication.privacyPolicy"}}) {
    link->setTranslatesAutoresizingMaskIntoConstraints(false);
    link->setup(localized(key), true, std::nullopt, prefstyle::link);
    link->hoveredColor = quartz::Color::white();
    link->setHyperlinkDelegate(self);
  }

  auto root = view();
  // The type is spelled out because the controls are of different classes and a bare list would
  // find no common one.
  for (const auto& v : std::initializer_list<std::shared_ptr<appkit::View>>{
           termsOfService_, updateButton_, accountDetailesField_, usernameField_, usernameValueField_, subscription_,
           planField_, expireField_, privacyPolicy_}) {
    root->addSubview(v);
  }
}

// A single chain from top to bottom: each row hangs from the one above, so taller text moves
// everything below it. The button spans 165 to 385 from the left edge, and the two links line up
// with its ends. A hidden button still takes part in the layout, so the links stay where they are
// for premium accounts.
void AccountPreferencesViewController::setupConstraints() {
  auto root = view();
  appkit::LayoutConstraint::activate({
      accountDetailesField_->topAnchor().equalTo(root->topAnchor(), 20),
      accountDetailesField_->leadingAnchor().equalTo(root->leadingAnchor(), 45),
      usernameField_->topAnchor().equalTo(accountDetailesField_->bottomAnchor(), 20),
      usernameField_->leadingAnchor().equalTo(root->leadingAnchor(), 65),
      usernameValueField_->topAnchor().equalTo(usernameField_->bottomAnchor(), 6),
      usernameValueField_->leadingAnchor().equalTo(root->leadingAnchor(), 65),
      subscription_->topAnchor().equalTo(usernameValueField_->bottomAnchor(), 20),
      subscription_->leadingAnchor().equalTo(root->leadingAnchor(), 65),
      planField_->topAnchor().equalTo(subscription_->bottomAnchor(), 6),
      planField_->leadingAnchor().equalTo(root->leadingAnchor(), 65),
      expireField_->topAnchor().equalTo(planField_->bottomAnchor(), 6),
      expireField_->leadingAnchor().equalTo(planField_->leadingAnchor()),
      updateButton_->topAnchor().equalTo(expireField_->bottomAnchor(), 40),
      updateButton_->leadingAnchor().equalTo(root->leadingAnchor(), 165),
      updateButton_->widthAnchor().equalToConstant(220),
      updateButton_->heightAnchor().equalToConstant(40),
      termsOfService_->topAnchor().equalTo(updateButton_->bottomAnchor(), 30),
      termsOfService_->leadingAnchor().equalTo(updateButton_->leadingAnchor()),
      privacyPolicy_->topAnchor().equalTo(updateButton_->bottomAnchor(), 30),
      privacyPolicy_->trailingAnchor().equalTo(updateButton_->trailingAnchor()),
  });
}

void AccountPreferencesViewController::update(const std::optional<AccountPreferenceRecord>& record,
                                              std::optional<bool> showUpgrade,
                                              const std::optional<std::string>& username) {
  // The three values count only together; if one is absent, the texts are blanked and the upgrade
  // button keeps its present state.
  if (!record || !showUpgrade || !username) {
    for (const auto& field : {usernameValueField_, planField_, expireField_}) field->setStringValue("");
    return;
  }
  updateButton_->setHidden(!*showUpgrade);
  usernameValueField_->setStringValue(*username);
  planField_->setStringValue(record->plan);
  expireField_->setStringValue(record->expire);
  for (const auto& field : {usernameValueField_, planField_, expireField_}) field->setHidden(false);
}

void AccountPreferencesViewController::hyperlinkTextFieldClicked(HyperlinkTextField& field) {
  // Compares addresses, so any field other than the terms link leads to the privacy page. A
  // further link would need a case of its own here.
  const auto page = &field == termsOfService_.get() ? "/terms-of-service" : "/privacy-policy";
  // The page begins with a slash, so the website address is expected to end without one. If the
  // result cannot be parsed, the click does nothing.
  const auto url = net::URL::parse(website_ + page);
  if (url) navigator_.navigate(Route::navigate(url->string()));
}

std::shared_ptr<AccountPreferencesViewController> AccountPreferencesModuleBuilder::build(
    const PreferencesServices& services) {
  auto presenter = AccountPreferencesPresenter::make(services);
  auto controller =
      appkit::make<AccountPreferencesViewController>(presenter, services.sites.website, services.navigator);
  // Must happen before the view loads, since viewDidLoad() asks for an update that can render only
  // with a view attached. Session events arriving earlier merely store the upgrade address.
  presenter->setViewInput(controller);
  return controller;
}

}  // namespace vessora
