/*
 * Brings up and follows a single IKEv2 tunnel by sending VICI messages to the IKE daemon's control
 * socket. `prepare` starts the daemon, loads the profile into it and subscribes to its events
 * before a tunnel object exists; `run` then starts the thread on which `follow` initiates the
 * connection and waits for it to go down. Two connections divide the traffic: `control_` carries
 * requests and log lines, `events_` the up and down events. `stopping_` is the flag shared between
 * that thread and `stop`, which shuts both connections down before it joins the thread.
 */
#include "helpers/hive/ikev2_tunnel.h"

#include "helpers/hive/ike_daemon.h"
#include "helpers/hive/ikev2_failure.h"
#include "platform/netext/vici_client.h"

namespace vessora::hive {
namespace {

using netext::ViciClient;
using netext::ViciMessage;
using netext::ViciPacket;

// Names both the connection and its child, so load-conn, initiate and terminate must keep using
// the same value to mean the same tunnel.
constexpr char kName[] = "vessora";
constexpr auto kDaemonStart = std::chrono::seconds(10);
constexpr auto kCommandLimit = std::chrono::seconds(10);
// The daemon gives up bringing the tunnel up after this, in milliseconds;
// the request waits a little longer for its answer.
constexpr char kInitiateTimeout[] = "30000";
constexpr auto kInitiateLimit = std::chrono::seconds(35);
// The longest single wait for an event before `follow` looks at `stopping_` again.
constexpr auto kEventPoll = std::chrono::milliseconds(500);

// A request that failed passes its own error on; an answer that arrived without success set to yes
// becomes `refused`.
Result<Void> expectSuccess(const Result<ViciMessage>& answer) {
  if (!answer) return answer.error();
  if (answer->value("success") != "yes") return IKEv2TunnelError::refused;
  return Void{};
}

ViciMessage connection(const IKEv2Profile& profile) {
  ViciMessage local;
  // The daemon looks the password up by this identity, so it must equal the owner that `prepare`
  // gives with load-shared.
  local.add("auth", "eap-mschapv2").add("eap_id", profile.username);
  ViciMessage remote;
  remote.add("auth", "pubkey").add("id", profile.identifier.empty() ? profile.server : profile.identifier);
  // The remote selector spans the whole IPv4 range, so all IPv4 destinations belong to the tunnel.
  ViciMessage child;
  // No group in the ESP proposal: no perfect forward secrecy.
  child.add("remote_ts", std::vector<std::string>{"0.0.0.0/0"})
      .add("esp_proposals", std::vector<std::string>{"aes256-sha256"});
  ViciMessage children;
  children.add(kName, child);
  ViciMessage conn;
  conn.add("version", "2")
      .add("remote_addrs", std::vector<std::string>{profile.server})
      .add("vips", std::vector<std::string>{"0.0.0.0"})
      .add("proposals", std::vector<std::string>{"aes256-sha256-modp2048"})
      .add("dpd_delay", "5s")
      .add("local", local)
      .add("remote", remote)
      .add("children", children);
  ViciMessage message;
  message.add(kName, conn);
  return message;
}

}  // namespace

std::string describe(IKEv2TunnelError error) {
  return error == IKEv2TunnelError::daemon ? "the IKE daemon failed" : "the IKE daemon refused the profile";
}

IKEv2Tunnel::IKEv2Tunnel(std::shared_ptr<IKEDaemon> daemon, std::unique_ptr<ViciClient> control,
                         std::unique_ptr<ViciClient> events, std::function<void(const std::string&)> log)
    : daemon_(std::move(daemon)), control_(std::move(control)), events_(std::move(events)), log_(std::move(log)) {}

IKEv2Tunnel::~IKEv2Tunnel() { stop(); }

Result<std::unique_ptr<IKEv2Tunnel>> IKEv2Tunnel::prepare(std::shared_ptr<IKEDaemon> daemon,
                                                          const IKEv2Profile& profile,
                                                          std::function<void(const std::string&)> log) {
  if (auto started = daemon->start(kDaemonStart); !started) return started.error();
  // Once the daemon runs, every early return must go through here, or it would keep running with a
  // partly loaded profile. The lambda holds `daemon` by reference, so the pointer may be moved
  // away only after the last possible failure.
  auto fail = [&](const Error& error) -> Result<std::unique_ptr<IKEv2Tunnel>> {
    daemon->stop();
    return error;
  };
  auto control = ViciClient::connect(daemon->controlSocket());
  auto events = ViciClient::connect(daemon->controlSocket());
  if (!control) return fail(control.error());
  if (!events) return fail(events.error());

  for (const auto& authority : profile.authorities) {
    ViciMessage certificate;
    certificate.add("type", "X509").add("flag", "CA").add("data", authority);
    if (auto loaded = expectSuccess((*control)->request("load-cert", certificate, kCommandLimit)); !loaded) {
      return fail(loaded.error());
    }
  }
  ViciMessage secret;
  secret.add("id", "eap").add("type", "EAP").add("data", profile.password)
      .add("owners", std::vector<std::string>{profile.username});
  if (auto loaded = expectSuccess((*control)->request("load-shared", secret, kCommandLimit)); !loaded) {
    return fail(loaded.error());
  }
  if (auto loaded = expectSuccess((*control)->request("load-conn", connection(profile), kCommandLimit)); !loaded) {
    return fail(loaded.error());
  }
  // Subscribed before the start, so that no change of the tunnel is missed.
  for (const char* event : {"ike-updown", "child-updown"}) {
    if (auto subscribed = (*events)->subscribe(event, kCommandLimit); !subscribed) return fail(subscribed.error());
  }
  // Log lines are wanted on the connection that later sends initiate, because `follow` reads them
  // through that request's callback.
  if (auto subscribed = (*control)->subscribe("control-log", kCommandLimit); !subscribed) {
    return fail(subscribed.error());
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<IKEv2Tunnel>(
      new IKEv2Tunnel(std::move(daemon), std::move(control).value(), std::move(events).value(), std::move(log)));
}

// The thread uses this object until it ends, which is why the destructor joins it through `stop`.
// Call this once: assigning to a std::thread that is still joinable terminates the process.
void IKEv2Tunnel::run(Report report) {
  thread_ = std::thread([this, report = std::move(report)] { follow(report); });
}

void IKEv2Tunnel::follow(const Report& report) {
  report(IKEv2Status::connecting, IKEv2DownReason::none);
  IKEv2FailureWatch watch;
  ViciMessage initiate;
  initiate.add("child", kName).add("ike", kName).add("timeout", kInitiateTimeout).add("init-limits", "no")
      .add("loglevel", "1");
  const auto asked = std::chrono::steady_clock::now();
  // Blocks until the daemon answers or the limit passes. The log lines that arrive meanwhile feed
  // `watch`, the source of the reason reported if the tunnel fails to come up.
  auto answer = control_->request("initiate", initiate, kInitiateLimit, [&](const ViciPacket& event) {
    const auto group = event.message.value("group");
    const auto line = event.message.value("msg");
    if (group && line) watch.heard(*group, *line);
  });
  // A requested stop ends the thread without a report and leaves the daemon to `stop`, here and in
  // the loop below.
  if (stopping_) return;
  if (auto up = expectSuccess(answer); !up) {
    if (log_) log_("the IKEv2 tunnel did not come up: " + up.error().description());
    daemon_->stop();
    return report(IKEv2Status::disconnected, watch.failure());
  }
  if (log_) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    log_("the IKEv2 tunnel came up after " + std::to_string(took.count()) + " ms of negotiation");
  }
  report(IKEv2Status::connected, IKEv2DownReason::none);
  while (!stopping_) {
    // The result has three cases: an error when the connection is gone, an empty value when no
    // event came within the poll time, and otherwise an event.
    auto event = events_->nextEvent(kEventPoll);
    if (stopping_) return;
    if (!event) {
      // The daemon went away: its tunnel went with it.
      daemon_->stop();
      return report(IKEv2Status::disconnected, IKEv2DownReason::daemonFailed);
    }
    // Anything but up = yes counts as down, even an event without that key. A child-updown event
    // lacking it is thus logged as "went down (child-updown)" and ends the loop.
    if (!event->has_value() || (*event)->message.value("up") == "yes") continue;
    if (log_) log_("the IKEv2 tunnel went down (" + (*event)->name + ")");
    report(IKEv2Status::disconnecting, IKEv2DownReason::none);
    daemon_->stop();
    return report(IKEv2Status::disconnected, IKEv2DownReason::dropped);
  }
}

void IKEv2Tunnel::stop() {
  // The first caller does the teardown and later ones only join, so an explicit stop followed by
  // the destructor terminates the tunnel once. Setting the flag before terminating also keeps
  // `follow` from reporting the resulting down event as `dropped`.
  if (stopping_.exchange(true)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  // A new connection of its own: the tunnel's thread may be waiting on the
  // other two. Terminating first tells the server the tunnel is gone.
  if (auto terminate = ViciClient::connect(daemon_->controlSocket())) {
    // The daemon gets 2000 ms for the exchange with the server, and the request waits 4 seconds so
    // that its answer can still arrive. The answer is ignored because the daemon is stopped below
    // in any case.
    ViciMessage request;
    request.add("ike", kName).add("timeout", "2000").add("force", "yes");
    (void)(*terminate)->request("terminate", request, std::chrono::seconds(4));
  }
  // Both must be shut down before the join: the thread may still be inside initiate, which can
  // wait up to 35 seconds.
  control_->shutdown();
  events_->shutdown();
  if (thread_.joinable()) thread_.join();
  daemon_->stop();
}

}  // namespace vessora::hive
