#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/request.h"

namespace vessora::net {

struct TransferError {
  // `offline`: the host could not be found or reached while this machine
  // had no default route at all.
  enum class Code { cancelled, timedOut, cannotConnect, cannotFindHost, offline, tls, failed };

  Code code;
  // The transport library's own words; never holds request data.
  std::string detail;

  std::string description() const;
  friend bool operator==(const TransferError& a, const TransferError& b) { return a.code == b.code; }
};

// What one finished transfer produced. On a failure there is an error and
// neither data nor response.
struct TransferOutcome {
  std::optional<std::string> data;
  std::optional<URLResponse> response;
  std::optional<TransferError> error;
};

struct TransferOptions {
  // Once the answer has begun, the longest pause between bytes before the
  // transfer fails as timed out. The wait for the first byte is bounded by
  // the request's own timeout alone, so a server that is slow to start
  // answering is not mistaken for a dead one.
  double idleTimeout = 10.0;
};

// A transfer in flight. Cancelling makes its completion report `cancelled`,
// unless it had already finished.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual void cancel() = 0;
};

// Sends HTTP(S) requests, each on a connection of its own that is never
// reused. Transfers run on one worker thread; each completion runs once, on a
// serial queue of its own transfer, never on the caller's thread.
class HttpClient {
 public:
  using Completion = std::function<void(TransferOutcome)>;

  HttpClient();
  // Stops the worker; transfers still running complete as cancelled.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process's client; it lives until the process ends.
  static HttpClient& shared();

  // Trust the certificate authorities in this PEM file instead of the
  // system's. Applies to transfers started afterwards.
  void setCAFile(std::optional<std::string> path);
  // Ends the transfers under way (cancelled) and the worker thread; later
  // requests end cancelled at once. The shared client is never destroyed,
  // so a process stops it before it exits: the TLS library is torn down at
  // exit and must not be in use on the worker then.
  void stop();

  std::shared_ptr<Transfer> start(Request request, TransferOptions options, Completion completion);

 private:
  class Worker;
  std::shared_ptr<Worker> worker_;
};

}  // namespace vessora::net
