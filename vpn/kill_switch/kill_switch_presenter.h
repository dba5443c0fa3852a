#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/session_record.h"
#include "foundation/async/emitter.h"
#include "foundation/async/future.h"
#include "vpn/kill_switch/kill_switch_client.h"
#include "vpn/kill_switch/kill_switch_filter.h"
#include "vpn/engine/tunnel_state_source.h"

namespace vessora {

// The kill switch's engine. From the user's setting, the hive's state, the
// packet filter's state and the connection state it decides which rule set
// the hive loads, whether the filter is on and which DNS servers the network
// services use; it keeps the servers it found before it first pinned them
// and writes them back when the kill switch goes off.
//
// Every field is read and written on the main queue only: each helper reply
// is moved there before the next step runs. What the kill switch is to be
// is decided whole and committed one step at a time; a newer decision
// replaces an older one at its next step, so no two ever interleave.
class KillSwitchPresenter final : public KillSwitchClientDelegate,
                                  public std::enable_shared_from_this<KillSwitchPresenter> {
 public:
  // What the presenter follows and whom it asks, besides the hive.
  struct Environment {
    // The kill-switch setting: its changes, and its stored value.
    Emitter<bool>* killSwitchSetting = nullptr;
    std::function<bool()> storedKillSwitch;
    // Absent: the connection state and sign-out are never followed.
    std::shared_ptr<TunnelStateSource> tunnel;
    Emitter<std::optional<SessionRecord>>* session = nullptr;
    // Whether the absent record just published is an expired sign-in, not
    // a sign-out: the filter then stays as it is. Optional.
    std::function<bool()> signInLapsed;
    // The API host, whose address the rule set without a tunnel lets through.
    std::function<std::string()> apiHost;
    // Asks for the hive to be installed again (it needs an update).
    std::function<void()> installHelper;
    // Hears what the filter holds. Closed only once the hive confirmed the
    // rules of a switch on, and no longer from the moment any change is
    // asked for; unsettled while it may hold rules it was given and no
    // answer says otherwise (a hive that went away or stopped answering
    // leaves it so). Optional.
    Emitter<KillSwitchFilter>* filter = nullptr;
  };

  // How long a start whose stored switch is on waits for a hive that went
  // away before sign-in goes on without one.
  static constexpr double kHiveReturnWait = 10.0;

  static std::shared_ptr<KillSwitchPresenter> make(std::shared_ptr<KillSwitchClient> client,
                                                   Environment environment);

  void helperStateChanged(XPCClientState state) override;

  // Decides everything again from the current values.
  void evaluate();
  // Applies a kill-switch value asked for before the presenter was prepared,
  // or else the stored setting.
  void refresh();
  // Switches the filter off and gives the network services their DNS
  // servers back; the rules stay loaded.
  FuturePtr<bool> disable();
  // A person quits: the filter is lifted whatever the switch says, through
  // this hive or, when it went away, the next one that answers (its return
  // then lifts instead of putting the switch back). True once the filter is
  // off; false when no hive can lift it. Whoever quits bounds the wait.
  FuturePtr<bool> liftForQuit();

  bool isPrepared() const { return isPrepared_; }
  bool isActivated() const { return isActivated_; }
  bool killSwitchEnabled() const { return killSwitchEnabled_; }
  void setKillSwitchEnabled(bool enabled);
  const std::optional<bool>& delayedEnable() const { return delayedEnable_; }
  void setDelayedEnable(bool enabled) { delayedEnable_ = enabled; }
  // Runs once, when the first evaluation has finished.
  void setPrepareCompletion(std::function<void()> completion) { prepareCompletion_ = std::move(completion); }
  // The helper check is over. A hive that did not come (refused, absent,
  // silent) never starts the first evaluation, so the presenter counts as
  // prepared now, as an evaluation stopped at its helper check would leave
  // it; sign-in must not wait on a helper that is not there. While the
  // stored switch is on, a hive that did not take its rules because it went
  // away (it is looked for, or being checked) is waited for
  // (kHiveReturnWait): its rules come before anything else of the start.
  void helperCheckEnded();
  const std::optional<XPCSystemClient::DNSServers>& defaultDNS() const { return defaultDNS_; }

 private:
  enum class FilterStatus { undefined, disabled, enabled };

  KillSwitchPresenter(std::shared_ptr<KillSwitchClient> client, Environment environment);
  void subscribe();

  // One step of a commit: it succeeds for the commit to go on.
  using Step = std::function<FuturePtr<bool>(KillSwitchPresenter&)>;
  struct Commit {
    std::uint64_t revision;
    std::vector<Step> steps;
    std::function<void(const Result<bool>&)> done;
    bool evaluation = false;
  };
  // Brings the filter, its rules and DNS to one state, step by step, one
  // commit at a time. A newer commit replaces an older one: one waiting to
  // start is dropped, a running one stops at its next step (its step that
  // waits on the hive included) and the newer one starts from there. A
  // commit that does not end as asked ends with
  // KillSwitchClientError::superseded.
  void commit(std::vector<Step> steps, std::function<void(const Result<bool>&)> done, bool evaluation = false);
  void startPending();
  void runStep(const std::shared_ptr<Commit>& commit, std::size_t index, bool last);
  void finishCommit(const std::shared_ptr<Commit>& commit, const Result<bool>& result);

  FuturePtr<bool> checkHelper();
  FuturePtr<FilterStatus> readFirewallState();
  FuturePtr<bool> setFirewallEnabled(bool on);
  void updateStatus(bool on, const Result<bool>& reply);
  FuturePtr<bool> snapshotDNS();
  std::string apiHost() const;
  FuturePtr<std::string> resolveAPIHost();
  // The API host is reached at the address the switch's rules admit while
  // the switch is on, and by its name otherwise.
  FuturePtr<bool> pinAPIHost(const std::string& address);
  FuturePtr<bool> unpinAPIHost();
  FuturePtr<bool> resolveAPIHostInto(const std::shared_ptr<std::string>& address);
  FuturePtr<bool> applyFirewallStatus(bool on);
  FuturePtr<bool> deactivate();
  FuturePtr<bool> activate(const std::vector<std::string>& rules);
  FuturePtr<bool> changeDNSInTurn(std::vector<std::pair<std::string, std::vector<std::string>>> changes);
  FuturePtr<bool> pinDNS();
  FuturePtr<bool> clearDNS();
  FuturePtr<bool> restoreDNS();
  FuturePtr<bool> flushDNS();
  void finishEvaluation(bool on, const Result<bool>& result);
  bool storedOn() const;
  // The hive went away and its client looks for it, or a check of it is
  // under way: an answer is still to come.
  bool hiveAway() const;
  // No hive to wait for: none at all, or one that must be installed first.
  bool hiveMissing() const;
  // The hive answered the request and said no.
  static bool refusedByTheHive(const Error& error);
  void awaitHive();
  void prepared();
  void publishFilter(KillSwitchFilter filter);
  // What the filter is while no answer says otherwise: it may block as
  // long as it may hold rules the hive was given.
  KillSwitchFilter unconfirmed() const {
    return mayBlock_ ? KillSwitchFilter::unsettled : KillSwitchFilter::open;
  }
  // A request the hive took and did not answer in time: it stopped
  // answering while its link stays up, so no state of its client will say
  // when it is back. It is asked until it answers, and the kill switch is
  // then put in place again as it stands.
  static bool unanswered(const Error& error);
  void awaitAnswer();
  void askAgain();
  void answeredAgain();
  void liftOnce();

  void handleConnectionState(const VPNConnectionState& state, const std::optional<TunnelService>& service);
  // The last state the session published, as the presenter reads it.
  VPNConnectionState connectionState() const;
  void applyConnectedRules(const std::string& interface, const std::string& remoteAddress);
  void applyConnectingRules(const TunnelService& service);
  void applyDisconnectedRules();
  // Delayed chains carry the generation they were made in and are dropped
  // when it moved on: the setting or the connection changed since.
  void afterDelay(double seconds, std::function<void(KillSwitchPresenter&)> chain);

  template <typename T, typename F>
  auto step(F f);

  const std::shared_ptr<KillSwitchClient> client_;
  const Environment environment_;
  std::function<void()> prepareCompletion_;
  bool isPrepared_ = false;
  bool isActivated_ = false;
  std::string ipAddress_;
  std::optional<XPCSystemClient::DNSServers> defaultDNS_;
  std::optional<bool> delayedEnable_;
  bool killSwitchEnabled_ = false;
  FilterStatus status_ = FilterStatus::undefined;
  std::uint64_t generation_ = 0;
  std::uint64_t revision_ = 0;
  bool committing_ = false;
  // Switched off by disable() since the last evaluation: connection states
  // do not switch it on again.
  bool lifted_ = false;
  // That lift came from a sign-out, which the next sign-in undoes.
  bool liftedBySignOut_ = false;
  std::shared_ptr<Commit> pending_;
  bool awaitingHive_ = false;
  bool awaitingAnswer_ = false;
  // The filter may be on: it was switched on or found on, or given rules
  // while not known to be off, since it was last known to be off.
  bool mayBlock_ = false;
  // A person quits: from liftForQuit() on, every hive that answers lifts.
  bool quitting_ = false;
  // Completes the quit's lift; set from liftForQuit() until it is over.
  std::function<void(const Result<bool>&)> quitLift_;
};

}  // namespace vessora
