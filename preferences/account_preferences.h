/*
 * Splits the account pane into a presenter and a view controller that meet only through two small
 * interfaces. Requests go to the presenter through AccountPreferencesViewOutput, and values come
 * back through AccountPreferencesViewInput. The view controller owns its output, while the
 * presenter holds the view weakly, so the pair forms no ownership cycle. The presenter has to
 * exist first, because the view controller's constructor takes it; setViewInput() then closes the
 * loop.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/customer.h"
#include "platform/dispatch/clock.h"
#include "preferences/preference_pane.h"
#include "preferences/preferences_services.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"

namespace vessora::appkit {
class TextField;
}

namespace vessora {

class FlatButton;

// What the account pane is given.
struct AccountPreferenceRecord {
  std::string email;
  std::string plan;
  std::string expire;
  bool allowSignOut = true;
  Customer::Plan planValue = Customer::Plan::freemium();
  // Compares every field, so a field added above joins the comparison by itself, provided its type
  // has an equality operator.
  friend bool operator==(const AccountPreferenceRecord&, const AccountPreferenceRecord&) = default;
};

class AccountPreferencesViewInput {
 public:
  virtual ~AccountPreferencesViewInput() = default;
  // Each argument can be absent on its own: an unset showUpgrade is distinct from false, and an
  // unset username from an empty one.
  virtual void update(const std::optional<AccountPreferenceRecord>& record, std::optional<bool> showUpgrade,
                      const std::optional<std::string>& username) = 0;
};

class AccountPreferencesViewOutput {
 public:
  virtual ~AccountPreferencesViewOutput() = default;
  virtual void update() = 0;
  virtual void upgrade() = 0;
};

// Shows who is signed in, the plan and the subscription's end, and opens the
// account page for an upgrade. Refreshes on every change of the session.
class AccountPreferencesPresenter final : public AccountPreferencesViewOutput,
                                          public std::enable_shared_from_this<AccountPreferencesPresenter> {
  // A key for the public constructor: outside code can't name this type, so it has to go through
  // make(), and the object gets the shared owner that enable_shared_from_this relies on. The
  // explicit constructor stops a bare {} from passing as the key.
  struct Private {
    explicit Private() = default;
  };

 public:
  AccountPreferencesPresenter(Private, PreferencesServices services) : services_(std::move(services)) {}
  static std::shared_ptr<AccountPreferencesPresenter> make(PreferencesServices services);

  // Can be called again to attach another view; the weak pointer doesn't keep the view alive.
  void setViewInput(std::weak_ptr<AccountPreferencesViewInput> view) { viewInput_ = std::move(view); }
  // Returns a reference to the member, so it lives no longer than the presenter and follows later
  // changes; copy it to keep a value.
  const std::optional<std::string>& actionUrl() const { return actionUrl_; }
  std::optional<bool> allowSignOut() const { return allowSignOut_; }

  void update() override;
  void upgrade() override;
  // The expiry line of the current customer at `now`; empty without one.
  std::string expirationText(dispatch::Date now);

 private:
  void render();
  std::optional<Customer> currentCustomer() const;

  PreferencesServices services_;
  std::weak_ptr<AccountPreferencesViewInput> viewInput_;
  std::optional<std::string> actionUrl_;
  std::optional<bool> allowSignOut_;
};

// The "Account" pane.
class AccountPreferencesViewController final : public PreferencePane,
                                               public AccountPreferencesViewInput,
                                               public HyperlinkTextFieldDelegate {
 public:
  // The terms of service and the privacy policy are pages of `website`,
  // opened through `navigator`.
  AccountPreferencesViewController(std::shared_ptr<AccountPreferencesViewOutput> output, std::string website,
                                   Navigator navigator);

  const std::shared_ptr<appkit::TextField>& usernameValueField() const { return usernameValueField_; }
  const std::shared_ptr<appkit::TextField>& planField() const { return planField_; }
  const std::shared_ptr<appkit::TextField>& expireField() const { return expireField_; }
  const std::shared_ptr<FlatButton>& updateButton() const { return updateButton_; }
  const std::shared_ptr<HyperlinkTextField>& termsOfService() const { return termsOfService_; }
  const std::shared_ptr<HyperlinkTextField>& privacyPolicy() const { return privacyPolicy_; }

  void update(const std::optional<AccountPreferenceRecord>& record, std::optional<bool> showUpgrade,
              const std::optional<std::string>& username) override;
  // Both links report here, so the field passed in is what tells the terms from the privacy
  // policy.
  void hyperlinkTextFieldClicked(HyperlinkTextField& field) override;

  void loadView() override;
  void viewDidLoad() override;

 private:
  static std::shared_ptr<appkit::TextField> makeLabel();
  void setupViews();
  void setupConstraints();

  std::shared_ptr<appkit::TextField> usernameValueField_, usernameField_, subscription_, planField_, expireField_,
      accountDetailesField_;
  std::shared_ptr<FlatButton> updateButton_;
  std::shared_ptr<HyperlinkTextField> termsOfService_, privacyPolicy_;
  std::shared_ptr<AccountPreferencesViewOutput> output_;
  const std::string website_;
  const Navigator navigator_;
};

// Hands back the view controller alone; its output_ is the owning link to the other half.
struct AccountPreferencesModuleBuilder {
  static std::shared_ptr<AccountPreferencesViewController> build(const PreferencesServices& services);
};

}  // namespace vessora
