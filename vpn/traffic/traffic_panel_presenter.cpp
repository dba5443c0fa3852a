/*
 * Merges several sources into one stored byte count and draws the panel from it. Provider figures
 * overwrite the count, and growth of the followed interface's counter is added to it; storing a
 * new count comes back through the usage emitter to bytesCountChanged, which updates the bar and
 * text for a freemium plan. Customer records also decide visibility and the upgrade address. A
 * connected state picks the interface to follow and starts the refresh that feeds it.
 */
#include "vpn/traffic/traffic_panel_presenter.h"

#include <cstdio>
#include <limits>

#include "account/customer_module.h"
#include "foundation/logging/comet.h"
#include "foundation/support/lowercased.h"
#include "platform/dispatch/thread_check.h"
#include "platform/net/url.h"

namespace vessora {

namespace {

using Kind = Customer::Plan::Kind;

// Compares b with the room left above a, since the sum itself could wrap. With room for 5 and b =
// 10 the result is the maximum.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::shared_ptr<TrafficPanelPresenter> TrafficPanelPresenter::make(Sources sources) {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::shared_ptr<TrafficPanelPresenter> presenter(new TrafficPanelPresenter(std::move(sources)));
  // Cannot happen in the constructor: weak_from_this gives an empty pointer until a shared_ptr
  // owns the object.
  presenter->subscribe();
  return presenter;
}

void TrafficPanelPresenter::subscribe() {
  // Handlers hold weak pointers, since the presenter shares ownership of its sources; returning
  // false reports that the presenter is gone.
  std::weak_ptr<TrafficPanelPresenter> weak = weak_from_this();
  sources_.usage->bytesCountEmitter.subscribe([weak](const std::uint64_t& count) {
    auto self = weak.lock();
    if (self) self->bytesCountChanged(count);
    return self != nullptr;
  });
  if (sources_.customers) {
    sources_.customers->customerEmitter().subscribe([weak](const std::optional<Customer>& customer) {
      auto self = weak.lock();
      if (self && customer) self->customerChanged(*customer);
      return self != nullptr;
    });
  }
  if (sources_.tunnel) {
    sources_.tunnel->subscribe([weak](const VPNConnectionState& state, const std::optional<TunnelService>& service) {
      auto self = weak.lock();
      if (self) self->connectionStateChanged(state, service);
      return self != nullptr;
    });
  }
  if (sources_.trafficData) {
    sources_.trafficData->subscribe([weak](const TrafficPanelData& data) {
      auto self = weak.lock();
      if (self) self->trafficDataChanged(data);
      return self != nullptr;
    });
  }
}

void TrafficPanelPresenter::show(bool shown) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto view = view_.lock()) view->setHidden(!shown);
}

void TrafficPanelPresenter::customerChanged(const Customer& customer) {
  const auto url = customer.loginUrl ? net::URL::parse(*customer.loginUrl) : std::nullopt;
  actionURL_ = url ? std::optional(url->string()) : std::nullopt;
  customerPlan_ = customer.plan ? std::optional(customer.plan->kind) : std::nullopt;
  if (customerPlan_ == Kind::overquota) {
    if (auto view = view_.lock()) {
      view->setProgress(1.0);
      view->setText(TrafficText{TrafficText::gigaBytesLeft, 0});
    }
    show(true);
  } else if (customerPlan_ == Kind::freemium) {
    // The plan and allowance must be set before the store, because bytesCountChanged runs from it
    // and reads both. A total of 10'000 with 3'500 left stores 6'500'000'000 bytes.
    trafficAllowed_ = bytesOfMegabytes(customer.trafficTotal);
    sources_.usage->store(bytesOfMegabytes(megabytesUsed(customer.trafficTotal, customer.trafficLeft)));
    show(true);
  } else {
    show(false);
  }
}

void TrafficPanelPresenter::trafficDataChanged(const TrafficPanelData& data) {
  trafficAllowed_ = bytesOfMegabytes(data.total);
  sources_.usage->store(bytesOfMegabytes(megabytesUsed(data.total, data.left)));
  const auto stored = sources_.usage->bytesCount();
  auto view = view_.lock();
  if (view && *trafficAllowed_ != 0) view->setProgress(double(stored) / double(*trafficAllowed_));
}

void TrafficPanelPresenter::bytesCountChanged(std::uint64_t count) {
  // Other plans ignore counts, which keeps the full bar of an over-quota plan in place when the
  // stored count changes.
  if (customerPlan_ != Kind::freemium || !trafficAllowed_) return;
  auto view = view_.lock();
  if (!view) return;
  if (*trafficAllowed_ != 0) view->setProgress(double(count) / double(*trafficAllowed_));
  view->setText(TrafficText::left(*trafficAllowed_, count));
}

void TrafficPanelPresenter::connectionStateChanged(const VPNConnectionState& state,
                                                   const std::optional<TunnelService>& service) {
  // Other states leave the followed record and its last count alone, so reconnecting over the same
  // interface goes on from there.
  if (!service || !state.is(VPNConnectionState::Case::connected)) return;
  if (service->interface) {
    auto record = sources_.interfaces->record(*service->interface);
    if (record && record != currentRecord_) follow(record);
  }
  sources_.interfaces->startRefreshing();
}

void TrafficPanelPresenter::follow(const InterfaceAddress::RecordPtr& record) {
  std::fputs(("TrafficCounterPresenter: " + record->name + "\n").c_str(), stdout);
  currentRecord_ = record;
  // A new interface counts from its own start, not from the last one's.
  currentUsage_ = 0;
  // The record owns this handler through its emitter, so the handler holds the record weakly; a
  // shared pointer would form a cycle.
  record->statistic.subscribe([weak = weak_from_this(), followed = std::weak_ptr(record)](
                                  const InterfaceAddress::Counters& counters) {
    auto self = weak.lock();
    // Only the interface followed now counts: two followed at once would
    // take turns as each other's previous count.
    if (!self || self->currentRecord_ != followed.lock()) return false;
    self->recordChanged(counters);
    return true;
  });
}

void TrafficPanelPresenter::recordChanged(const InterfaceAddress::Counters& record) {
  // The shift halves the counter itself, not the difference, so previous and current counts stay
  // comparable.
  const std::uint64_t count = lowercased(record.name).starts_with("ipsec") ? record.received >> 1 : record.received;
  // From 1'000 to 5'000 adds 4'000; from 5'000 to 200 adds 200.
  const std::uint64_t previous = std::exchange(currentUsage_, count);
  // A counter that dropped restarted or wrapped; what it shows now is new.
  const std::uint64_t added = count >= previous ? count - previous : count;
  sources_.usage->store(saturatingAdd(sources_.usage->bytesCount(), added));
}

void TrafficPanelPresenter::viewAttached() {
  VESSORA_ASSERT_MAIN_QUEUE();
  const auto* customer = sources_.customers ? &sources_.customers->customer() : nullptr;
  if (!customer || !*customer) {
    show(false);
    return;
  }
  // Must come before show, which overrides its visibility: a missing or unrecognised plan is
  // hidden there but shown here.
  customerChanged(**customer);
  show(!(*customer)->plan || (*customer)->plan->kind != Kind::premium);
}

void TrafficPanelPresenter::upgradeTapped() {
  // Unset until a customer record brings a login URL that parses.
  if (!actionURL_) return;
  if (sources_.events) {
    sources_.events->event("statistic.upgradeButton", {{"extradata", coding::AnyDictionary{{"screen_id", "trafficProgress"}}}},
                           std::nullopt);
  }
  if (sources_.openURL) sources_.openURL(*actionURL_);
}

}  // namespace vessora
