/*
 * Turns an endpoint description into a request and carries it through plugins and a task to its
 * completion. send() builds the request, offers it to the plugins, and stores the task under its
 * token before starting it. The task's handler leads back to complete(), which claims the token,
 * runs the plugins on the answer and calls the completion. cancel() and cancelAll() take entries
 * from the same map, so whoever removes the token settles the request's fate. A mutex in each
 * router guards its headers, environment and map; the list of global plugins has its own.
 */
#include "api/network_router.h"

#include "api/network_task.h"
#include "api/parameter_encoder.h"
#include "platform/base/uuid.h"

namespace vessora {
namespace {

Mutex gGlobalPluginsMutex;
std::vector<NetworkRouter::Plugin> gGlobalPlugins VESSORA_GUARDED_BY(gGlobalPluginsMutex);

Result<Void> applyTask(const Task& task, net::Request& request) {
  struct Visitor {
    net::Request& request;
    Result<Void> operator()(const Task::RequestParameters& t) const {
      if (t.parameterEncoding == ParameterEncoding::query) return URLParameterEncoder().encode(t.parameters, request);
      return JSONParameterEncoder().encode(t.parameters, request);
    }
    Result<Void> operator()(const Task::RequestCompositeParameters& t) const {
      // The query is encoded first, and its failure ends the step before the JSON encoder touches
      // the request.
      auto query = URLParameterEncoder().encode(t.urlParameters, request);
      if (query.isFailure()) return query;
      return JSONParameterEncoder().encode(t.bodyParameters, request);
    }
    Result<Void> operator()(const Task::Custom& t) const {
      // An empty preparation counts as success and leaves the request as it was built.
      return t.preparation ? t.preparation(request) : Result<Void>(Void{});
    }
    Result<Void> operator()(const Task::Request&) const { return Void{}; }
  };
  return std::visit(Visitor{request}, task.value);
}

}  // namespace

Result<net::URL> resolveBaseURL(const BaseURLOptions& options, const NetworkEnvironment* environment) {
  using Kind = BaseURLOptions::Kind;
  // Settled before the environment is looked at, so a custom URL works with a null environment.
  if (options.kind == Kind::custom) {
    if (!options.url) return NetworkRouterError::invalidUrl();
    return *options.url;
  }
  if (!environment) return NetworkRouterError::invalidEnvironment();
  if (options.kind != Kind::apiService) return NetworkRouterError::invalidUrl();
  auto url = net::URL::parse("https://" + environment->host() + "/");
  if (!url) return NetworkRouterError::invalidUrl();
  return *url;
}

NetworkRouter::NetworkRouter(Private, NetworkEnvironmentSwitchable::Ptr environment, std::vector<Plugin> plugins,
                             net::HttpClient& client)
    : client_(client), plugins_(std::move(plugins)), environment_(std::move(environment)) {}

std::shared_ptr<NetworkRouter> NetworkRouter::make(NetworkEnvironmentSwitchable::Ptr environment,
                                                   std::vector<Plugin> plugins, net::HttpClient& client) {
  // The router must be owned by a shared_ptr, or weak_from_this() in send() would be empty and
  // each answer would end as cancelled. The Private tag keeps outside code to this factory.
  return std::make_shared<NetworkRouter>(Private{}, std::move(environment), std::move(plugins), client);
}

void NetworkRouter::registerPlugin(Plugin plugin) {
  MutexLock lock(gGlobalPluginsMutex);
  gGlobalPlugins.push_back(std::move(plugin));
}

std::vector<NetworkRouter::Plugin> NetworkRouter::globalPlugins() {
  MutexLock lock(gGlobalPluginsMutex);
  // Returns a copy, so callers run plugins without holding the lock, and a plugin may register
  // another from inside a callback.
  return gGlobalPlugins;
}

void NetworkRouter::resetGlobalPlugins() {
  MutexLock lock(gGlobalPluginsMutex);
  gGlobalPlugins.clear();
}

std::optional<HTTPHeaders> NetworkRouter::customHeaders() const {
  MutexLock lock(mutex_);
  return customHeaders_;
}

void NetworkRouter::setCustomHeaders(std::optional<HTTPHeaders> headers) {
  MutexLock lock(mutex_);
  customHeaders_ = std::move(headers);
}

NetworkEnvironmentSwitchable::Ptr NetworkRouter::environment() const {
  MutexLock lock(mutex_);
  return environment_;
}

Result<net::Request> NetworkRouter::buildRequest(const ServiceType& target,
                                                 const NetworkEnvironmentSwitchable* environment) const {
  auto base = resolveBaseURL(target.baseURL(), environment);
  if (base.isFailure()) return base.error();
  auto url = base->appendingPath(target.path());
  if (!url) return NetworkRouterError::invalidUrl();
  net::Request request(*url, target.timeout(), net::CachePolicy::useProtocolCachePolicy);
  request.httpMethod = description(target.method());
  // Applied before the headers, so the explicit header fields are set last, after whatever the
  // task put on the request.
  auto applied = applyTask(target.task(), request);
  if (applied.isFailure()) return applied.error();
  // The endpoint's own fields win over the router's.
  HTTPHeaders merged = target.headers().value_or(HTTPHeaders());
  for (const auto& [name, value] : customHeaders().value_or(HTTPHeaders())) merged.emplace(name, value);
  for (const auto& [name, value] : merged) request.headers.set(name, value);
  return request;
}

std::optional<std::string> NetworkRouter::send(Target target, StubBehavior stub, Completion completion) {
  // The temporary shared_ptr lives until buildRequest returns, so switchEnvironment() on another
  // thread cannot free the environment during the build.
  auto built = buildRequest(*target, environment().get());
  if (built.isFailure()) {
    completion(built.error());
    return std::nullopt;
  }
  net::Request request = std::move(built).value();

  // Global plugins come first on the way out; complete() puts the router's own first on the way
  // back.
  std::vector<Plugin> outgoing = globalPlugins();
  outgoing.insert(outgoing.end(), plugins_.begin(), plugins_.end());
  // A full round of its own: when one plugin stops the request here, no plugin has prepared it
  // yet.
  for (const auto& plugin : outgoing) {
    if (plugin->willSend(request, *target)) {
      completion(NetworkRouterError::cancelledByPlugin(plugin->name()));
      return std::nullopt;
    }
  }
  for (const auto& plugin : outgoing) {
    // Each plugin receives the request as the one before it returned it. An empty result ends the
    // call before a token is stored.
    auto prepared = plugin->prepare(std::move(request), *target);
    if (!prepared) {
      completion(NetworkRouterError::preventedByPlugin(plugin->name()));
      return std::nullopt;
    }
    request = std::move(*prepared);
  }

  // Holds the router weakly, because requests_ owns the task and the task is given this handler: a
  // strong pointer could keep the router alive through its own map. The captured target keeps the
  // endpoint alive until the answer is processed.
  auto handler = [weak = weak_from_this(), completion = std::move(completion), target](
                     const std::string& token, Result<Response> result) {
    auto router = weak.lock();
    if (!router) {
      completion(NetworkRouterError::cancelled());
      return;
    }
    router->complete(token, std::move(result), *target, completion);
  };
  auto task = std::make_shared<NetworkTask>(std::move(request), std::move(handler), UUID().string(), client_);
  const std::string token = task->token();
  {
    // Stored before the task starts, since an immediate stub can reach complete() inside this call
    // and would be dropped if its token were missing. The lock ends before the start because
    // complete() takes it too.
    MutexLock lock(mutex_);
    requests_.emplace(token, task);
  }
  switch (stub.kind) {
    case StubBehavior::Kind::never:
      task->start();
      break;
    case StubBehavior::Kind::immediate:
      task->stub(0, target->sampleData());
      break;
    case StubBehavior::Kind::delayed:
      task->stub(stub.seconds, target->sampleData());
      break;
  }
  return token;
}

void NetworkRouter::complete(const std::string& token, Result<Response> result, const ServiceType& target,
                             const Completion& completion) {
  {
    MutexLock lock(mutex_);
    // Whoever takes the token first decides: a cancel that took it keeps the
    // answer from ever being delivered, even one that arrived at that moment.
    if (requests_.erase(token) == 0) return;
  }
  std::vector<Plugin> incoming = plugins_;
  const auto global = globalPlugins();
  incoming.insert(incoming.end(), global.begin(), global.end());

  for (const auto& plugin : incoming) {
    // Runs for failures and for answers without an HTTP response as well. A refusal turns the
    // result into an error, which also skips the didReceive round below.
    auto processed = plugin->process(std::move(result), target);
    if (!processed) {
      result = NetworkRouterError::preventedByPlugin(plugin->name());
      break;
    }
    result = std::move(*processed);
  }
  if (const Response* response = result.valueIfPresent(); response && response->response) {
    const std::optional<std::string> body(response->data);
    for (const auto& plugin : incoming) {
      if (plugin->didReceive(*response->response, body, target)) {
        // Overwrites the result that `response` points into, so the loop has to end here.
        result = NetworkRouterError::cancelledByPlugin(plugin->name());
        break;
      }
    }
  }
  completion(std::move(result));
}

std::optional<std::string> NetworkRouter::requestResponse(Target target, StubBehavior stub, Completion completion) {
  // Early failures and immediate stubs take the queue too, rather than calling the completion
  // directly.
  return send(std::move(target), stub, [completion = std::move(completion)](Result<Response> result) {
    dispatch::Queue::main().async([completion, result = std::move(result)] { completion(result); });
  });
}

void NetworkRouter::cancel(const std::string& token) {
  std::shared_ptr<Cancellable> task;
  {
    MutexLock lock(mutex_);
    auto found = requests_.find(token);
    if (found == requests_.end()) return;
    task = std::move(found->second);
    requests_.erase(found);
  }
  // Called without the lock: a task that reports its cancellation at once enters complete(), which
  // locks mutex_, finds the token gone and delivers nothing.
  task->cancel();
}

void NetworkRouter::cancelAll() {
  std::map<std::string, std::shared_ptr<Cancellable>> snapshot;
  {
    MutexLock lock(mutex_);
    // Empties the map in one step. Requests stored after the swap are not affected by this call.
    snapshot.swap(requests_);
  }
  for (const auto& [token, task] : snapshot) task->cancel();
}

// With hosts a and b, starting at a, successive calls move to b (true), to a (false) and to b
// (true). Without an environment nothing changes and the answer is false.
bool NetworkRouter::switchEnvironment() {
  MutexLock lock(mutex_);
  if (!environment_) return false;
  if (environment_->hasNext()) {
    if (auto next = environment_->next()) {
      environment_ = std::move(next);
      return true;
    }
  }
  environment_ = environment_->first();
  return false;
}

bool NetworkRouter::hasNextEnvironment() const {
  const auto current = environment();
  return current && current->hasNext();
}

}  // namespace vessora
