/*
 * Requests the server groups and the location over the router, and holds a snapshot of the
 * customer, the last used server and the preferred server type. prepareLoad fills the snapshot
 * from the settings, and the three getters hand out copies under mutex_. setLastUsedServer writes
 * to the settings record alone, so lastUsedServer reports a new pick only after the next
 * prepareLoad.
 */
#include "app/main/main_interactor.h"

#include "api/geo_service.h"
#include "api/network_router.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/coding/decoder.h"
#include "platform/dispatch/thread_check.h"
#include "servers/catalogue_request.h"

namespace vessora {

void MainInteractor::requestServers(ServersCompletion completion) {
  requestServerGroups(*router_, tokenResolver_(), std::move(completion));
}

void MainInteractor::requestGeoLocation(GeoLocationCompletion completion) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // The token is resolved at each request, so a changed token is used from the next call on.
  router_->request<GeoLocation>(GeoService::current(tokenResolver_()), StubBehavior::never(), std::nullopt,
                               [completion = std::move(completion)](Result<NetworkRouter::Decoded<GeoLocation>> answer) {
                                 VESSORA_ASSERT_MAIN_QUEUE();
                                 if (answer.isFailure()) return completion(answer.error());
                                 // Only the first part of the decoded answer, the location, is
                                 // passed on.
                                 completion(answer->first);
                               });
}

std::shared_ptr<Server> MainInteractor::lastUsedServer() const {
  MutexLock lock(mutex_);
  return lastUsedServer_;
}

std::optional<PreferredServerType> MainInteractor::preferredServer() const {
  MutexLock lock(mutex_);
  return preferredServer_;
}

std::optional<Customer> MainInteractor::customer() const {
  MutexLock lock(mutex_);
  return customer_;
}

void MainInteractor::prepareLoad(std::optional<Customer> customer) {
  // The settings are read and decoded before the lock is taken, so readers wait only for three
  // assignments. Those happen under one lock, but each getter locks separately: two getter calls
  // can fall on either side of a new load.
  auto lastUsed = storedLastUsedServer(settings_);
  const auto record = settings_.settings();
  auto preferred = record ? preferredServerTypeFromRawValue(record->preferredServer()) : std::nullopt;
  MutexLock lock(mutex_);
  customer_ = std::move(customer);
  lastUsedServer_ = std::move(lastUsed);
  preferredServer_ = preferred;
}

std::shared_ptr<Server> MainInteractor::storedLastUsedServer(UserSettings& settings) {
  const auto record = settings.settings();
  const auto text = record ? record->lastUsedServer().value_or("") : std::string();
  auto decoded = coding::decodeJSON<std::shared_ptr<Server>>(text);
  // Text that cannot be decoded counts as no last used server, so callers get null rather than an
  // error.
  return decoded.isSuccess() ? decoded.value() : nullptr;
}

void MainInteractor::setLastUsedServer(const Server& server) {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto record = settings_.settings();
  // Without a settings record the pick is dropped and nothing is saved.
  if (!record) return;
  record->setLastUsedServer(server.encode());
  settings_.save();
}

}  // namespace vessora
