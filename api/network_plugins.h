#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/logging/comet.h"
#include "api/network_plugin.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

// Hands every request, and every answer that came over HTTP, to a logger.
class NetworkLoggerPlugin final : public NetworkPluginType {
 public:
  explicit NetworkLoggerPlugin(std::shared_ptr<NetworkComet> logger) : logger_(std::move(logger)) {}

  bool willSend(const net::Request& request, const ServiceType& target) override;
  bool didReceive(const net::URLResponse& response, const std::optional<std::string>& data,
                  const ServiceType& target) override;

 private:
  std::shared_ptr<NetworkComet> logger_;
};

// Sends the user back to sign-in when an answer's body is the API error with
// code 1001: alternately to refresh the session and to clear it, starting
// with refresh. The caller of such a request gets `cancelledByPlugin`.
class ErrorNetworkPlugin final : public NetworkPluginType {
 public:
  enum class Reaction { refresh, clear };
  // Posts the sign-in route; callable from any thread.
  using Post = std::function<void(Reaction)>;

  static constexpr int kSessionErrorCode = 1001;

  ErrorNetworkPlugin(std::string name, int count, Post post)
      : name_(std::move(name)), count_(count), post_(std::move(post)) {}

  std::optional<std::string> name() const override { return name_; }
  bool didReceive(const net::URLResponse& response, const std::optional<std::string>& data,
                  const ServiceType& target) override;

  int count() const;

 private:
  const std::string name_;
  mutable Mutex mutex_;
  int count_ VESSORA_GUARDED_BY(mutex_);
  const Post post_;
};

}  // namespace vessora
