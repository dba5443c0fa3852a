#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/thread_annotations.h"
#include "servers/catalogue_interactor.h"
#include "servers/geo_location_interactor.h"

namespace vessora {

class NetworkRouter;
class UserSettings;

// The main screen's network side, as the presenter, the catalogue pipeline
// and the location assistant use it.
class MainInteractorInput : public CatalogueInteractor, public GeoLocationInteractor {
 public:
  // What the pipeline reads from its own threads, taken on the main queue
  // when a load starts.
  virtual void prepareLoad(std::optional<Customer> customer) = 0;
  // Keeps the server the user picked; main queue only.
  virtual void setLastUsedServer(const Server& server) = 0;
};

// Fetches the grouped catalogue and the location over the API router and
// keeps the last used server in the settings record.
class MainInteractor final : public MainInteractorInput {
 public:
  MainInteractor(std::shared_ptr<NetworkRouter> router, std::function<std::string()> tokenResolver, UserSettings& settings)
      : router_(std::move(router)), tokenResolver_(std::move(tokenResolver)), settings_(settings) {}

  void requestServers(ServersCompletion completion) override;
  void requestGeoLocation(GeoLocationCompletion completion) override;
  std::shared_ptr<Server> lastUsedServer() const override;
  std::optional<PreferredServerType> preferredServer() const override;
  std::optional<Customer> customer() const override;
  void prepareLoad(std::optional<Customer> customer) override;
  void setLastUsedServer(const Server& server) override;

  // The stored last used server, read on the main queue.
  static std::shared_ptr<Server> storedLastUsedServer(UserSettings& settings);

 private:
  const std::shared_ptr<NetworkRouter> router_;
  const std::function<std::string()> tokenResolver_;
  UserSettings& settings_;
  mutable Mutex mutex_;  // the snapshot below is read on pipeline threads
  std::optional<Customer> customer_ VESSORA_GUARDED_BY(mutex_);
  std::shared_ptr<Server> lastUsedServer_ VESSORA_GUARDED_BY(mutex_);
  std::optional<PreferredServerType> preferredServer_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
