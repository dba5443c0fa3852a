#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "account/customer.h"
#include "servers/list/server_list_rows.h"
#include "servers/list/server_list_search.h"
#include "servers/screens/sort_panel.h"
#include "ui/routes/navigator.h"

namespace vessora {

class CustomerModuleInput;
class EventComet;

// The main screen as the server list reaches it through its coordinator.
class ServersModuleOutput {
 public:
  virtual ~ServersModuleOutput() = default;
  // The places the main screen offers now; null or empty once it is gone.
  virtual SharedServerRecords servers() const = 0;
  virtual void didSelect(const ServerRecord& record) = 0;
};

// The list screen as its presenter drives it.
class ServersControllerInput {
 public:
  virtual ~ServersControllerInput() = default;
  virtual void reloadData() = 0;
  // The row's cell is made again; the row keeps its place.
  virtual void reloadRow(const std::shared_ptr<ServerListRecord>& row) = 0;
};

// What the list screen asks of its presenter. A null row is the root.
class ServersControllerOutput {
 public:
  virtual ~ServersControllerOutput() = default;
  virtual void viewDidLoad() = 0;
  virtual int numberOfChildren(const ServerListRecord* row) const = 0;
  virtual std::shared_ptr<ServerListRecord> child(int index, const ServerListRecord* row) const = 0;
  virtual void didSelect(const std::shared_ptr<ServerListRecord>& row,
                         const std::shared_ptr<ServerListRecord>& country) = 0;
};

// What the list needs besides the main screen.
struct ServersEnvironment {
  // Whose plan decides what is free; none counts as the free plan.
  std::shared_ptr<CustomerModuleInput> customers;
  // Where a pick of a locked city is counted; none counts nothing.
  EventComet* events = nullptr;
  // The provider's web site, whose pricing page the premium dialog opens;
  // the shell passes the deployment's.
  std::string website = "https://www.vessora.net";
  // Where a pick posts the way back or the premium dialog.
  Navigator navigator;
};

// The rows of the server list: countries that open to cities, sorted and
// searched, and the plan's rules for picking a city. It follows the pings
// of the servers it shows and has their rows drawn again, on the main
// queue, as results come in. Main queue only.
class ServersPresenter final : public ServersControllerOutput,
                               public SortPanelOutput,
                               public std::enable_shared_from_this<ServersPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr const char* premiumServerEvent = "statistic.premiumServer";

  ServersPresenter(Private, std::weak_ptr<ServersModuleOutput> output, ServersEnvironment environment);
  // Builds and sorts the rows at once, in the default order.
  static std::shared_ptr<ServersPresenter> make(std::weak_ptr<ServersModuleOutput> output,
                                                ServersEnvironment environment);

  void setViewInput(std::weak_ptr<ServersControllerInput> view) { view_ = std::move(view); }

  const ServerListRows& records() const { return records_; }
  ServerListRecord::Order currentOrder() const { return currentOrder_; }

  void viewDidLoad() override;
  int numberOfChildren(const ServerListRecord* row) const override;
  std::shared_ptr<ServerListRecord> child(int index, const ServerListRecord* row) const override;
  void didSelect(const std::shared_ptr<ServerListRecord>& row,
                 const std::shared_ptr<ServerListRecord>& country) override;

  void sortOrderChanged(SortPanelOrder order) override;
  void search(const std::string& query) override;
  void cancelSearch() override;

 private:
  struct Followed {
    std::weak_ptr<Server> server;
    // The server's city rows in the current build, which every search
    // shows; mostly one, kept without an allocation of its own.
    std::weak_ptr<ServerListRecord> row;
    std::vector<std::weak_ptr<ServerListRecord>> moreRows;
  };

  Customer::Plan currentPlan() const;
  // Reads the offered records and the plan anew; false without an output.
  bool refresh();
  void show(ServerListRows rows);
  // Every server's pings come through one following, taken with the first
  // build; each build's rows are indexed by server once a status arrives.
  void followPings();
  void indexRows();
  void pingArrived(const Server* address);

  std::weak_ptr<ServersModuleOutput> output_;
  std::weak_ptr<ServersControllerInput> view_;
  const ServersEnvironment environment_;
  ServerListRows records_;
  ServerListRecord::Order currentOrder_ = ServerListRecord::Order::defaultOrder;
  std::string upgradeNotice_;
  ServerListSearch search_;
  // By address, which a server that has gone may leave to a new one: an
  // entry counts while its server lives. Hashed, as each status looks up
  // its server among thousands.
  std::unordered_map<const Server*, Followed> followed_;
  bool indexed_ = false;
  std::optional<Server::PingFollowing> pings_;
};

}  // namespace vessora
