/*
 * Prepares the rows of the server list and decides what a picked city leads to. refresh feeds the
 * output's records and the current plan into search_; show sorts the rows found there into
 * records_, which numberOfChildren and child read. After each such change the view is told to
 * reload. Pings take another path: they hop to the main queue, are matched to rows through
 * followed_, and reload just those rows.
 */
#include "servers/screens/servers_presenter.h"

#include "account/customer_module.h"
#include "foundation/logging/comet.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

// The cast relies on the flag, so only country records may have isCountry set.
const ServerListCountryRecord* asCountry(const ServerListRecord* row) {
  return row && row->isCountry ? static_cast<const ServerListCountryRecord*>(row) : nullptr;
}

}  // namespace

ServersPresenter::ServersPresenter(Private, std::weak_ptr<ServersModuleOutput> output, ServersEnvironment environment)
    : output_(std::move(output)), environment_(std::move(environment)), upgradeNotice_(upgradeNoticeText()) {}

std::shared_ptr<ServersPresenter> ServersPresenter::make(std::weak_ptr<ServersModuleOutput> output,
                                                         ServersEnvironment environment) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto presenter = std::make_shared<ServersPresenter>(Private{}, std::move(output), std::move(environment));
  // This can't move into the constructor, since followPings uses weak_from_this. No view is set
  // yet, so the rows wait for viewDidLoad.
  if (presenter->refresh()) presenter->show(presenter->search_.all());
  return presenter;
}

Customer::Plan ServersPresenter::currentPlan() const {
  const auto* customer = environment_.customers ? &environment_.customers->customer() : nullptr;
  if (customer && *customer && (*customer)->plan) return *(*customer)->plan;
  // With no customer, or one without a plan, the user counts as freemium.
  return Customer::Plan::freemium();
}

bool ServersPresenter::refresh() {
  auto output = output_.lock();
  // False means the output is gone; callers then leave the rows as they are.
  if (!output) return false;
  // Searches show the build's own city rows, so a kept build is followed
  // already.
  if (search_.update(output->servers(), currentPlan())) followPings();
  return true;
}

void ServersPresenter::show(ServerListRows rows) {
  records_ = sortServerListRows(std::move(rows), currentPlan(), currentOrder_, upgradeNotice_);
}

void ServersPresenter::followPings() {
  // The rows are indexed when a status first needs them: most lists open
  // after the ping stage is done and never do.
  followed_.clear();
  indexed_ = false;
  // One subscription serves every build, as pingArrived looks in the current index. After a
  // rebuild it is enough to have emptied that index.
  if (pings_) return;
  // Statuses are stored on the ping stage's threads; the rows and their
  // cells belong to the main queue. A server is named by its address only
  // there, where `followed_` tells whether it is still one of ours.
  pings_.emplace([weak = weak_from_this()](const Server& server) {
    dispatch::Queue::main().async([weak, address = &server] {
      if (auto self = weak.lock()) self->pingArrived(address);
    });
  });
}

void ServersPresenter::indexRows() {
  std::size_t cities = 0;
  for (const auto& row : search_.built()) cities += static_cast<const ServerListCountryRecord&>(*row).cities.size();
  // This is an upper bound: cities without a server add no entry, and cities that share a server
  // share one.
  followed_.reserve(cities);
  for (const auto& row : search_.built()) {
    for (const auto& city : static_cast<const ServerListCountryRecord&>(*row).cities) {
      const auto& server = city->serverRecord().server;
      if (!server) continue;
      auto& followed = followed_[server.get()];
      followed.server = server;
      // A new entry has an empty weak pointer, which counts as expired, so the first city goes
      // into row. If a second city has the same server, it goes into moreRows.
      if (followed.row.expired()) {
        followed.row = city;
      } else {
        followed.moreRows.emplace_back(city);
      }
    }
  }
  indexed_ = true;
}

void ServersPresenter::pingArrived(const Server* address) {
  auto view = view_.lock();
  if (!view) return;
  if (!indexed_) indexRows();
  auto followed = followed_.find(address);
  // Once the server has died, its address may belong to another object, so a match on the address
  // alone is not enough.
  if (followed == followed_.end() || followed->second.server.expired()) return;
  if (auto row = followed->second.row.lock()) view->reloadRow(row);
  for (const auto& more : followed->second.moreRows) {
    if (auto row = more.lock()) view->reloadRow(row);
  }
}

void ServersPresenter::viewDidLoad() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto view = view_.lock()) view->reloadData();
}

int ServersPresenter::numberOfChildren(const ServerListRecord* row) const {
  if (const auto* country = asCountry(row)) return static_cast<int>(country->cities.size());
  if (row) return 0;
  int count = 0;
  // child indexes records_ directly, so the two agree only while records_ holds nothing but
  // countries and notices. Three countries and a notice give 4, with valid indexes 0 to 3.
  for (const auto& record : records_) count += record->isCountry || record->isNotification ? 1 : 0;
  return count;
}

std::shared_ptr<ServerListRecord> ServersPresenter::child(int index, const ServerListRecord* row) const {
  if (const auto* country = asCountry(row)) {
    if (index >= 0 && index < static_cast<int>(country->cities.size())) return country->cities[index];
  } else if (!row && index >= 0 && index < static_cast<int>(records_.size())) {
    return records_[index];
  }
  // The fresh record has no other owner, so the caller has to keep it. A country with two cities
  // gives this for index 2.
  return std::make_shared<ServerListRecord>();
}

void ServersPresenter::didSelect(const std::shared_ptr<ServerListRecord>& row,
                                 const std::shared_ptr<ServerListRecord>& country) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!row || !row->isCity) return;
  const auto& city = static_cast<const ServerListCityRecord&>(*row);
  auto output = output_.lock();
  // Without an output the plan counts as freemium, so a click on a premium city is still logged
  // below before the method returns.
  const auto plan = output ? currentPlan() : Customer::Plan::freemium();
  // On the freemium plan, a city of another group is locked and leads to the pricing dialog, while
  // a freemium city is picked. On any other plan no city is locked.
  const bool locked = plan.kind == Customer::Plan::Kind::freemium && city.serverRecord().group != Server::Group::freemium;
  if (locked) {
    const auto* parent = asCountry(country.get());
    if (environment_.events) {
      environment_.events->event(
          premiumServerEvent,
          {{"extradata", coding::AnyDictionary{{"city", city.city()}, {"country", parent ? parent->country : ""}}}},
          std::nullopt);
    }
    if (!output) return;
    const auto bundle = system::Bundle::main();
    environment_.navigator.navigate(Route::modal(Route::ModalSettings::makeClosable(
        bundle->localizedString("modal.premium.title"), bundle->localizedString("modal.premium.description"),
        bundle->localizedString("modal.premium.button"), environment_.website + "/pricing/")));
    return;
  }
  if (!output) return;
  // The record is handed over first, while the list is still open.
  output->didSelect(city.serverRecord());
  environment_.navigator.navigate(Route::back);
}

void ServersPresenter::sortOrderChanged(SortPanelOrder order) {
  if (!output_.lock()) return;
  // Searches and their cancellation sort by the order the panel shows.
  currentOrder_ = listOrder(order);
  // The rows on show are sorted again without a refresh, so the results of a search stay. Moving
  // records_ out is fine because show assigns it anew.
  show(std::move(records_));
  if (auto view = view_.lock()) view->reloadData();
}

void ServersPresenter::search(const std::string& query) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Refreshing first makes the search run on the current servers and plan.
  if (!refresh()) return;
  show(search_.find(query));
  if (auto view = view_.lock()) view->reloadData();
}

void ServersPresenter::cancelSearch() {
  if (!refresh()) return;
  // All rows return in the order last chosen, not in the one from before the search.
  show(search_.all());
  if (auto view = view_.lock()) view->reloadData();
}

}  // namespace vessora
