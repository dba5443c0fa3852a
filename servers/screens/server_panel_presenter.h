#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "account/customer.h"
#include "foundation/async/emitter.h"
#include "platform/base/result.h"
#include "servers/server_record.h"
#include "ui/routes/navigator.h"
#include "ui/routes/route.h"

namespace vessora {

// What the selected-location panel shows.
struct ServerPanelState {
  struct Location {
    std::string country;  // ISO code
    std::string city;
    friend bool operator==(const Location&, const Location&) = default;
  };
  struct Selected : Location {};
  // Shown like `Selected`; the click decides for itself.
  struct Overqoute : Location {};
  struct Undefined {
    friend bool operator==(const Undefined&, const Undefined&) = default;
  };

  std::variant<Undefined, Selected, Overqoute> value;
  friend bool operator==(const ServerPanelState&, const ServerPanelState&) = default;
};

// The main screen's presenter as the panel reads it.
class ServerPanelOutput {
 public:
  virtual ~ServerPanelOutput() = default;
  // Emitted on the main queue whenever the selection or the customer may
  // have changed.
  virtual Emitter<Void>& updateEmitter() = 0;
  virtual std::optional<ServerRecord> selectedRecord() const = 0;
  virtual std::optional<Customer> customer() const = 0;
  // Whether the main screen's coordinator is still there to take routes.
  virtual bool hasModuleOutput() const = 0;
};

class ServerPanelViewInput {
 public:
  virtual ~ServerPanelViewInput() = default;
  virtual void hide() = 0;
  virtual void enableSelection() = 0;
  virtual void show(const std::string& country, const std::string& city) = 0;
};

class ServerPanelViewOutput {
 public:
  virtual ~ServerPanelViewOutput() = default;
  virtual void refresh() = 0;
  virtual void didClick() = 0;
};

// Shows the location the user has chosen and opens the server list (or,
// over quota, the upgrade dialog) on a click. Main queue only.
class ServerPanelPresenter final : public ServerPanelViewOutput,
                                   public std::enable_shared_from_this<ServerPanelPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  ServerPanelPresenter(Private, std::weak_ptr<ServerPanelOutput> output, Navigator navigator);
  // Refreshes at every update of the output, for as long as both live; a
  // click posts its route to `navigator`.
  static std::shared_ptr<ServerPanelPresenter> make(std::weak_ptr<ServerPanelOutput> output, Navigator navigator);

  void setViewInput(std::weak_ptr<ServerPanelViewInput> view) { view_ = std::move(view); }

  void refresh() override;
  void didClick() override;
  void apply(const ServerPanelState& state);

  // The route a click posts for this customer.
  static Route clickRoute(const std::optional<Customer>& customer);

 private:
  std::weak_ptr<ServerPanelOutput> output_;
  const Navigator navigator_;
  std::weak_ptr<ServerPanelViewInput> view_;
};

}  // namespace vessora
