#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/network_plugin.h"
#include "api/response.h"
#include "platform/base/thread_annotations.h"
#include "platform/net/http_client.h"

namespace vessora {

// Runs one prepared request, on a connection of its own, or answers it with
// canned data. It reports one Response with its token; a transport failure
// is a Response with status code 0 and no body, and only a cancelled transfer
// is an error. Whoever holds the task owns it: once it is released, nothing
// is reported.
class NetworkTask final : public Cancellable, public std::enable_shared_from_this<NetworkTask> {
 public:
  using Completion = std::function<void(const std::string& token, Result<Response>)>;

  NetworkTask(net::Request request, Completion completion, std::string token, net::HttpClient& client);

  // Sends the request; the completion runs on the transfer's own queue.
  void start();
  // Answers with `data` (empty when none) after `delay` seconds on a global
  // queue, or at once on the calling thread when the delay is 0 or less.
  void stub(double delay, std::optional<std::string> data);

  const std::string& token() const override { return token_; }
  void cancel() override;

 private:
  void didFinish(net::TransferOutcome outcome);

  const net::Request request_;
  const Completion completion_;
  const std::string token_;
  net::HttpClient& client_;
  Mutex mutex_;
  std::shared_ptr<net::Transfer> task_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora
