#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/network_environment.h"
#include "api/network_plugin.h"
#include "api/network_router_error.h"
#include "api/response.h"
#include "api/service_type.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/net/http_client.h"

namespace vessora {

// Performs endpoint descriptions against the API: builds the request, runs
// the plugins, sends it on a task of its own, runs the plugins on the answer
// and hands the result back (decoded and on the main queue for `request`).
class NetworkRouter : public std::enable_shared_from_this<NetworkRouter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  using Target = std::shared_ptr<const ServiceType>;
  using Plugin = std::shared_ptr<NetworkPluginType>;
  using Completion = std::function<void(Result<Response>)>;
  template <typename T>
  using Decoded = std::pair<T, Response>;

  NetworkRouter(Private, NetworkEnvironmentSwitchable::Ptr environment, std::vector<Plugin> plugins,
                net::HttpClient& client);

  // Every request goes out through `client`.
  static std::shared_ptr<NetworkRouter> make(NetworkEnvironmentSwitchable::Ptr environment, std::vector<Plugin> plugins,
                                             net::HttpClient& client);

  // Plugins of every router. Registered at launch, before the first request.
  static void registerPlugin(Plugin plugin);
  static std::vector<Plugin> globalPlugins();
  // Empties the list, so each test starts from a bare launch.
  static void resetGlobalPlugins();

  std::optional<HTTPHeaders> customHeaders() const;
  void setCustomHeaders(std::optional<HTTPHeaders> headers);
  NetworkEnvironmentSwitchable::Ptr environment() const;

  // The core pipeline. Returns the token when the request reached a task.
  // A request that cannot be built fails with the build's own error. The
  // completion runs on the thread that finished the answer: inside this call
  // for early failures and immediate stubs.
  std::optional<std::string> send(Target target, StubBehavior stub, Completion completion);
  // `send`, delivered on the main queue.
  std::optional<std::string> requestResponse(Target target, StubBehavior stub, Completion completion);
  // `send`, decoded off the main queue into T (or the member `keyPath` names),
  // delivered on the main queue.
  template <coding::Decodable T>
  std::optional<std::string> request(Target target, StubBehavior stub, std::optional<std::string> keyPath,
                                     std::function<void(Result<Decoded<T>>)> completion) {
    return send(std::move(target), stub,
                [keyPath = std::move(keyPath), completion = std::move(completion)](Result<Response> result) {
                  auto decoded = decode<T>(std::move(result), keyPath);
                  dispatch::Queue::main().async(
                      [completion, decoded = std::move(decoded)] { completion(decoded); });
                });
  }

  // A cancelled request is forgotten and never delivered.
  void cancel(const std::string& token);
  void cancelAll();

  // Moves to the next host of the list: true when there is one, otherwise
  // back to the first host and false.
  bool switchEnvironment();
  bool hasNextEnvironment() const;

  // Builds the request for `target` against `environment`; used by `send`.
  Result<net::Request> buildRequest(const ServiceType& target, const NetworkEnvironmentSwitchable* environment) const;

  template <coding::Decodable T>
  static Result<Decoded<T>> decode(Result<Response> result, const std::optional<std::string>& keyPath) {
    if (result.isFailure()) return result.error();
    Response response = std::move(result).value();
    auto value = decodeBody<T>(response.data, keyPath);
    if (value.isFailure()) return NetworkRouterError::decode(value.error(), std::move(response));
    return Decoded<T>(std::move(value).value(), std::move(response));
  }

 private:
  void complete(const std::string& token, Result<Response> result, const ServiceType& target,
                const Completion& completion);

  net::HttpClient& client_;
  const std::vector<Plugin> plugins_;
  mutable Mutex mutex_;  // guards the fields below
  std::optional<HTTPHeaders> customHeaders_ VESSORA_GUARDED_BY(mutex_);
  NetworkEnvironmentSwitchable::Ptr environment_ VESSORA_GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<Cancellable>> requests_ VESSORA_GUARDED_BY(mutex_);
};

// Resolves where an endpoint lives. Without an environment only a custom URL
// can be formed.
Result<net::URL> resolveBaseURL(const BaseURLOptions& options, const NetworkEnvironment* environment);

}  // namespace vessora
