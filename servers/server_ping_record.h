#pragma once

#include <memory>
#include <string>

#include "servers/server.h"

namespace vessora {

// What one ping reads and where its outcome goes.
class PingOperationRecord {
 public:
  virtual ~PingOperationRecord() = default;
  virtual std::string host() const = 0;
  virtual void setLatency(double seconds) = 0;
  virtual void setUnreachable() = 0;
  virtual void setCancelled() = 0;
};

// Stores the outcome in the shared server, where every holder sees it.
class ServerPingRecord final : public PingOperationRecord {
 public:
  explicit ServerPingRecord(std::shared_ptr<Server> server) : server_(std::move(server)) {}

  std::string host() const override { return server_->ip; }
  void setLatency(double seconds) override;
  void setUnreachable() override { server_->setPing(Server::PingStatus::unreachable()); }
  void setCancelled() override { server_->setPing(Server::PingStatus::cancelled()); }

  // Under 0.12 s fast, under 0.2 s medium, anything else (NaN too) slow.
  static Server::PingStatus classify(double seconds);

 private:
  std::shared_ptr<Server> server_;
};

}  // namespace vessora
