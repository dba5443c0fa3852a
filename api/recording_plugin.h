/*
 * Provides a scripted plugin and the log it writes to, so tests can check which hooks ran and in
 * what order. Several plugins share one log and add a line as each hook is entered, before the
 * switches decide the answer; a hook that stops the chain is therefore still recorded. With the
 * switches left false, requests and results pass through unchanged.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/network_plugin.h"
#include "platform/base/thread_annotations.h"

namespace vessora::test {

// Shared log of plugin calls, "<plugin>.<hook>", in call order.
struct CallLog {
  Mutex mutex;
  std::vector<std::string> calls VESSORA_GUARDED_BY(mutex);

  void add(std::string call) {
    MutexLock lock(mutex);
    calls.push_back(std::move(call));
  }
  void clear() {
    MutexLock lock(mutex);
    calls.clear();
  }
  // Returns a copy, so the caller can compare it after the lock is released.
  std::vector<std::string> snapshot() {
    MutexLock lock(mutex);
    return calls;
  }
};

// A plugin that records each hook and answers as scripted.
class RecordingPlugin final : public NetworkPluginType {
 public:
  // The label marks lines in the log; the name is what the plugin reports about itself, and may be
  // absent.
  RecordingPlugin(std::string label, std::shared_ptr<CallLog> log, std::optional<std::string> name = std::nullopt)
      : label_(std::move(label)), name_(std::move(name)), log_(std::move(log)) {}

  bool stopInWillSend = false;
  bool dropInPrepare = false;
  bool dropInProcess = false;
  bool stopInDidReceive = false;

  std::optional<std::string> name() const override { return name_; }
  bool willSend(const net::Request&, const ServiceType&) override {
    log_->add(label_ + ".willSend");
    return stopInWillSend;
  }
  bool didReceive(const net::URLResponse&, const std::optional<std::string>&, const ServiceType&) override {
    log_->add(label_ + ".didReceive");
    return stopInDidReceive;
  }
  std::optional<net::Request> prepare(net::Request request, const ServiceType&) override {
    log_->add(label_ + ".prepare");
    if (dropInPrepare) return std::nullopt;
    return request;
  }
  std::optional<Result<Response>> process(Result<Response> result, const ServiceType&) override {
    log_->add(label_ + ".process");
    if (dropInProcess) return std::nullopt;
    return result;
  }

 private:
  std::string label_;
  std::optional<std::string> name_;
  std::shared_ptr<CallLog> log_;
};

}  // namespace vessora::test
