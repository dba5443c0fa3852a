#include "servers/screens/servers_presenter.h"

#include "account/customer_module.h"
#include "foundation/logging/comet.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

ServerListCountryRecord* asCountry(ServerListRecord* row) {
  return row && row->isCountry ? static_cast<ServerListCountryRecord*>(row) : nullptr;
}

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
  if (presenter->output_.lock()) presenter->show(presenter->makeRecords());
  return presenter;
}

Customer::Plan ServersPresenter::currentPlan() const {
  const auto* customer = environment_.customers ? &environment_.customers->customer() : nullptr;
  if (customer && *customer && (*customer)->plan) return *(*customer)->plan;
  return Customer::Plan::freemium();
}

ServerListRows ServersPresenter::makeRecords() const {
  auto output = output_.lock();
  if (!output) return {};
  return makeServerListRows(output->servers(), currentPlan());
}

void ServersPresenter::show(ServerListRows rows) {
  records_ = sortServerListRows(std::move(rows), currentPlan(), currentOrder_, upgradeNotice_);
  followPings();
}

void ServersPresenter::followPings() {
  std::weak_ptr<ServersPresenter> weak = weak_from_this();
  for (const auto& row : records_) {
    const auto* country = asCountry(row.get());
    if (!country) continue;
    for (const auto& city : country->cities) {
      const auto& server = city->serverRecord.server;
      if (!server) continue;
      auto& followed = followed_[server.get()];
      if (!followed.expired()) continue;
      followed = server;
      // Statuses are stored on the ping stage's threads; the rows and their
      // cells belong to the main queue.
      server->subscribePing([weak, followed = std::weak_ptr(server)](const Server::PingStatus&) {
        if (weak.expired()) return false;
        dispatch::Queue::main().async([weak, followed] {
          auto self = weak.lock();
          auto server = followed.lock();
          if (self && server) self->pingArrived(*server);
        });
        return true;
      });
    }
  }
}

void ServersPresenter::pingArrived(const Server& server) {
  auto view = view_.lock();
  if (!view) return;
  for (const auto& row : records_) {
    const auto* country = asCountry(row.get());
    if (!country) continue;
    for (const auto& city : country->cities) {
      if (city->serverRecord.server.get() == &server) view->reloadRow(city);
    }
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
  for (const auto& record : records_) count += record->isCountry || record->isNotification ? 1 : 0;
  return count;
}

std::shared_ptr<ServerListRecord> ServersPresenter::child(int index, const ServerListRecord* row) const {
  if (const auto* country = asCountry(row)) {
    if (index >= 0 && index < static_cast<int>(country->cities.size())) return country->cities[index];
  } else if (!row && index >= 0 && index < static_cast<int>(records_.size())) {
    return records_[index];
  }
  return std::make_shared<ServerListRecord>();
}

void ServersPresenter::didSelect(const std::shared_ptr<ServerListRecord>& row,
                                 const std::shared_ptr<ServerListRecord>& country) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!row || !row->isCity) return;
  const auto& city = static_cast<const ServerListCityRecord&>(*row);
  auto output = output_.lock();
  const auto plan = output ? currentPlan() : Customer::Plan::freemium();
  const bool locked = plan.kind == Customer::Plan::Kind::freemium && city.serverRecord.group != Server::Group::freemium;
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
  output->didSelect(city.serverRecord);
  environment_.navigator.navigate(Route::back);
}

void ServersPresenter::sortOrderChanged(SortPanelOrder order) {
  if (!output_.lock()) return;
  // Searches and their cancellation sort by the order the panel shows.
  currentOrder_ = listOrder(order);
  show(std::move(records_));
  if (auto view = view_.lock()) view->reloadData();
}

void ServersPresenter::search(const std::string& query) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!output_.lock()) return;
  const auto found = filterServerListRows(makeRecords(), query);
  ServerListRows rows;
  std::optional<ServerListRows> whole;
  for (const auto& row : found) {
    const auto* country = asCountry(row.get());
    if (!country || !country->cities.empty()) {
      rows.push_back(row);
      continue;
    }
    // A country found by its own name shows all its cities.
    if (!whole) whole = makeRecords();
    for (const auto& candidate : *whole) {
      const auto* same = asCountry(candidate.get());
      if (same && same->country == country->country && same->flag == country->flag &&
          same->isFreemium == country->isFreemium) {
        rows.push_back(candidate);
      }
    }
  }
  show(std::move(rows));
  if (auto view = view_.lock()) view->reloadData();
}

void ServersPresenter::cancelSearch() {
  if (!output_.lock()) return;
  show(makeRecords());
  if (auto view = view_.lock()) view->reloadData();
}

}  // namespace vessora
