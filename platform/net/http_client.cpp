#include "platform/net/http_client.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/net/curl_library.h"
#include "platform/net/default_route.h"
#include "platform/net/pinned_hosts.h"
#include "platform/dispatch/queue.h"

namespace vessora::net {
namespace {

// Network time limits follow the wall clock: the server's pace is real, not
// the process's (possibly manual) dispatch clock.
using SteadyClock = std::chrono::steady_clock;

std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// How long a new client's worker leaves the library unloaded unless a
// transfer comes first: about as long as a program takes to its first
// window, which would otherwise share the processor with the loading.
constexpr auto kLibraryLoadDelay = std::chrono::milliseconds(500);

// The library's calls, for code that runs while a use of it lives: the
// worker's while it has its multi handle, a transfer's while it has its own.
std::atomic<const CurlLibrary*> loadedLibrary = nullptr;
const CurlLibrary& curl() { return *loadedLibrary.load(std::memory_order_relaxed); }

// Whether the transfer was aimed at this machine itself, which needs no
// way out.
bool aimedAtLoopback(CURL* easy) {
  char* address = nullptr;
  if (curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || !address) return false;
  const auto url = URL::parse(address);
  const std::string host = url ? url->host() : std::string();
  return host == "localhost" || host.starts_with("127.") || host == "::1" || host == "[::1]";
}

TransferError errorFor(CURLcode code, CURL* easy) {
  using Code = TransferError::Code;
  std::string detail = curl().easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return {Code::timedOut, detail};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      // Without any way out, every host is out of reach: the person is told
      // about their network, not about our server.
      if (!readDefaultRouteInterface() && !aimedAtLoopback(easy)) return {Code::offline, detail};
      return {code == CURLE_COULDNT_CONNECT ? Code::cannotConnect : Code::cannotFindHost, detail};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return {Code::tls, detail};
    default:
      return {Code::failed, detail};
  }
}

}  // namespace

std::string TransferError::description() const {
  switch (code) {
    case Code::cancelled:
      return "cancelled";
    case Code::timedOut:
      return "timed out: " + detail;
    case Code::cannotConnect:
      return "cannot connect: " + detail;
    case Code::cannotFindHost:
      return "cannot find the host: " + detail;
    case Code::offline:
      return "offline: " + detail;
    case Code::tls:
      return "TLS failure: " + detail;
    case Code::failed:
      break;
  }
  return "transfer failed: " + detail;
}

namespace {

class EasyTransfer;

}  // namespace

class HttpClient::Worker : public std::enable_shared_from_this<Worker> {
 public:
  Worker();
  ~Worker();

  void setCAFile(std::optional<std::string> path) {
    MutexLock lock(mutex_);
    caFile_ = std::move(path);
  }
  std::optional<std::string> caFile() {
    MutexLock lock(mutex_);
    return caFile_;
  }
  void submit(std::shared_ptr<EasyTransfer> transfer);
  void wake() {
    // Without its handle the worker has yet to look at what is pending, or
    // waits for it on the condition: there is no poll to cut short.
    MutexLock lock(mutex_);
    if (multi_) curl().multi_wakeup(multi_);
  }
  void stop();

 private:
  void run();
  // Transfers until none is left or the client stops.
  void serve();
  void addPending();
  void finish(CURL* easy, std::optional<TransferError> error, CURLcode result = CURLE_ABORTED_BY_CALLBACK);
  void reapFinished();
  void checkCancelledAndIdle();

  Mutex mutex_;
  // Made by the worker thread, which loads the library first: neither
  // weighs on the thread that makes the client. Let go, with the library,
  // while no transfer runs. Written under the lock by the worker, which
  // alone reads it without.
  CURLM* multi_ = nullptr;
  std::optional<std::string> caFile_ VESSORA_GUARDED_BY(mutex_);
  std::deque<std::shared_ptr<EasyTransfer>> pending_ VESSORA_GUARDED_BY(mutex_);
  bool stopping_ VESSORA_GUARDED_BY(mutex_) = false;
  // The library could not be loaded: every transfer fails at once.
  bool unavailable_ VESSORA_GUARDED_BY(mutex_) = false;
  // Touched by the worker thread only.
  std::map<CURL*, std::shared_ptr<EasyTransfer>> active_;
  ConditionVariable firstWork_;
  std::thread thread_;
};

namespace {

class EasyTransfer final : public Transfer {
 public:
  EasyTransfer(Request request, TransferOptions options, HttpClient::Completion completion,
               std::function<void()> wakeWorker)
      : request_(std::move(request)),
        options_(options),
        completion_(std::move(completion)),
        wakeWorker_(std::move(wakeWorker)),
        queue_(dispatch::Queue::serial("net.transfer")) {}

  ~EasyTransfer() override { release(); }

  void cancel() override {
    cancelled_ = true;
    wakeWorker_();
  }

  bool cancelled() const { return cancelled_; }

  // Creates the curl handle; nothing when the request cannot be sent at all.
  CURL* prepare(const std::optional<std::string>& caFile) {
    if (!request_.url) return nullptr;
    use_.emplace();
    if (!*use_) return nullptr;
    easy_ = curl().easy_init();
    if (!easy_) return nullptr;
    const std::string& url = request_.url->string();
    curl().easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl().easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Every request is a session of its own: no connection outlives it.
    curl().easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    curl().easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    curl().easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    const long timeout = static_cast<long>(millisecondsOf(request_.timeoutInterval).count());
    if (timeout > 0) {
      curl().easy_setopt(easy_, CURLOPT_TIMEOUT_MS, timeout);
      curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    }
    if (caFile) curl().easy_setopt(easy_, CURLOPT_CAINFO, caFile->c_str());

    const std::string& method = request_.httpMethod;
    if (request_.body) {
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body->data());
      if (method != "POST") curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST") {
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl().easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    } else if (method == "GET") {
      curl().easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
      curl().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request_.headers.fields()) {
      headerList_ = curl().slist_append(headerList_, (name + ": " + value).c_str());
    }
    // Send only the fields the request names: no form content type of
    // curl's own, no 100-continue round trip.
    if (!request_.headers.value("Content-Type")) headerList_ = curl().slist_append(headerList_, "Content-Type:");
    headerList_ = curl().slist_append(headerList_, "Expect:");
    curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    if (const auto address = pinnedHostAddress(request_.url->host())) {
      // Any port of the host, at that address.
      connectTo_ = curl().slist_append(connectTo_, (request_.url->host() + "::" + *address + ":").c_str());
      curl().easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
    }

    curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &EasyTransfer::onBody);
    curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &EasyTransfer::onHeader);
    curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    lastActivity_ = SteadyClock::now();
    return easy_;
  }

  bool idleTooLong(SteadyClock::time_point now) const {
    return answerBegan_ && now - lastActivity_ > millisecondsOf(options_.idleTimeout);
  }

  // `result` is the library's, or CURLE_ABORTED_BY_CALLBACK for a
  // transfer taken off unfinished.
  void finish(std::optional<TransferError> error, CURLcode result = CURLE_ABORTED_BY_CALLBACK) {
    TransferOutcome outcome;
    if (error) {
      outcome.error = std::move(error);
    } else {
      outcome.data = std::move(body_);
      outcome.response = response();
    }
    if (easy_) noteEndedTransfer(curl(), easy_, result);
    release();
    queue_->async([completion = std::move(completion_), outcome = std::move(outcome)]() mutable {
      completion(std::move(outcome));
    });
  }

 private:
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<EasyTransfer*>(self);
    transfer->touch();
    transfer->body_.append(data, size * count);
    return size * count;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<EasyTransfer*>(self);
    transfer->touch();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new status line (after a redirect or an interim answer) starts a
      // new set of fields.
      transfer->headers_ = Headers();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      transfer->headers_.add(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }

  // Its handles go when it ends: the transfer object may live on long
  // after, and the library need not.
  void release() {
    if (easy_) curl().easy_cleanup(easy_);
    if (headerList_) curl().slist_free_all(headerList_);
    if (connectTo_) curl().slist_free_all(connectTo_);
    easy_ = nullptr;
    headerList_ = nullptr;
    connectTo_ = nullptr;
    use_.reset();
  }

  void touch() {
    answerBegan_ = true;
    lastActivity_ = SteadyClock::now();
  }

  URLResponse response() const {
    char* effective = nullptr;
    curl().easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
    URLResponse response{effective ? URL::parse(effective).value_or(*request_.url) : *request_.url, std::nullopt,
                         headers_};
    const std::string scheme = response.url.scheme();
    if (scheme == "http" || scheme == "https") {
      long status = 0;
      curl().easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      response.statusCode = static_cast<int>(status);
    }
    return response;
  }

  Request request_;
  TransferOptions options_;
  HttpClient::Completion completion_;
  std::function<void()> wakeWorker_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::atomic<bool> cancelled_ = false;
  std::optional<CurlUse> use_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  curl_slist* connectTo_ = nullptr;
  std::string body_;
  Headers headers_;
  bool answerBegan_ = false;
  SteadyClock::time_point lastActivity_;
};

}  // namespace

HttpClient::Worker::Worker() { thread_ = std::thread([this] { run(); }); }

HttpClient::Worker::~Worker() { stop(); }

void HttpClient::Worker::stop() {
  {
    MutexLock lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  firstWork_.notifyAll();
  wake();
  if (thread_.joinable()) thread_.join();
}

void HttpClient::Worker::submit(std::shared_ptr<EasyTransfer> transfer) {
  bool unavailable = false;
  {
    MutexLock lock(mutex_);
    if (!stopping_ && !unavailable_) {
      pending_.push_back(std::move(transfer));
      transfer = nullptr;
    } else if (unavailable_) {
      unavailable = true;
    }
  }
  if (unavailable) {
    transfer->finish(TransferError{TransferError::Code::failed, "no transfer library"});
    return;
  }
  if (transfer) {
    transfer->finish(TransferError{TransferError::Code::cancelled, "client stopped"});
    return;
  }
  firstWork_.notifyAll();
  wake();
}

void HttpClient::Worker::addPending() {
  std::deque<std::shared_ptr<EasyTransfer>> pending;
  std::optional<std::string> caFile;
  {
    MutexLock lock(mutex_);
    pending.swap(pending_);
    caFile = caFile_;
  }
  for (auto& transfer : pending) {
    if (transfer->cancelled()) {
      transfer->finish(TransferError{TransferError::Code::cancelled, "cancelled"});
      continue;
    }
    CURL* easy = transfer->prepare(caFile);
    if (!easy || curl().multi_add_handle(multi_, easy) != CURLM_OK) {
      transfer->finish(TransferError{TransferError::Code::failed, "the request cannot be sent"});
      continue;
    }
    active_.emplace(easy, std::move(transfer));
  }
}

void HttpClient::Worker::finish(CURL* easy, std::optional<TransferError> error, CURLcode result) {
  auto found = active_.find(easy);
  if (found == active_.end()) return;
  auto transfer = std::move(found->second);
  active_.erase(found);
  curl().multi_remove_handle(multi_, easy);
  transfer->finish(std::move(error), result);
}

void HttpClient::Worker::reapFinished() {
  int queued = 0;
  while (CURLMsg* message = curl().multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const CURLcode code = message->data.result;
    finish(message->easy_handle, code == CURLE_OK ? std::nullopt : std::optional(errorFor(code, message->easy_handle)),
           code);
  }
}

void HttpClient::Worker::checkCancelledAndIdle() {
  const auto now = SteadyClock::now();
  std::vector<std::pair<CURL*, TransferError>> ended;
  for (const auto& [easy, transfer] : active_) {
    if (transfer->cancelled()) {
      ended.emplace_back(easy, TransferError{TransferError::Code::cancelled, "cancelled"});
    } else if (transfer->idleTooLong(now)) {
      ended.emplace_back(easy, TransferError{TransferError::Code::timedOut, "no data within the idle limit"});
    }
  }
  for (auto& [easy, error] : ended) finish(easy, std::move(error));
}

void HttpClient::Worker::run() {
  {
    // A client made at the start of a program waits a moment before it
    // loads the library, so a first window is drawn first; a transfer asked
    // for meanwhile has it loaded at once.
    MutexLock lock(mutex_);
    firstWork_.waitFor(mutex_, kLibraryLoadDelay,
                       [this]() VESSORA_REQUIRES(mutex_) { return !pending_.empty() || stopping_; });
    if (stopping_ && pending_.empty()) return;
  }
  for (;;) {
    {
      const CurlUse use;
      CURLM* multi = use ? use->multi_init() : nullptr;
      if (!multi) {
        std::deque<std::shared_ptr<EasyTransfer>> pending;
        {
          MutexLock lock(mutex_);
          unavailable_ = true;
          pending.swap(pending_);
        }
        for (auto& transfer : pending) transfer->finish(TransferError{TransferError::Code::failed, "no transfer library"});
        return;
      }
      loadedLibrary.store(&*use, std::memory_order_relaxed);
      {
        MutexLock lock(mutex_);
        multi_ = multi;
      }
      serve();
      {
        MutexLock lock(mutex_);
        multi_ = nullptr;
      }
      use->multi_cleanup(multi);
    }
    MutexLock lock(mutex_);
    firstWork_.wait(mutex_, [this]() VESSORA_REQUIRES(mutex_) { return !pending_.empty() || stopping_; });
    if (stopping_) break;
  }
  std::deque<std::shared_ptr<EasyTransfer>> pending;
  {
    MutexLock lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& transfer : pending) transfer->finish(TransferError{TransferError::Code::cancelled, "client stopped"});
}

void HttpClient::Worker::serve() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (stopping_) break;
      // Nothing runs and nothing waits: the handle and the library go. A
      // transfer asked for from now on wakes the wait on the condition.
      if (active_.empty() && pending_.empty()) return;
    }
    addPending();
    checkCancelledAndIdle();
    int running = 0;
    curl().multi_perform(multi_, &running);
    reapFinished();
    // Wake at least a few times a second while transfers run, for the idle
    // limit and cancellations; curl_multi_wakeup cuts the wait short.
    if (!active_.empty()) curl().multi_poll(multi_, nullptr, 0, 100, nullptr);
  }
  std::vector<CURL*> remaining;
  for (const auto& entry : active_) remaining.push_back(entry.first);
  for (CURL* easy : remaining) finish(easy, TransferError{TransferError::Code::cancelled, "client stopped"});
}

HttpClient::HttpClient() : worker_(std::make_shared<Worker>()) {}

HttpClient::~HttpClient() { worker_->stop(); }

HttpClient& HttpClient::shared() {
  // Never destroyed: completions may still be queued while the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

void HttpClient::setCAFile(std::optional<std::string> path) { worker_->setCAFile(std::move(path)); }

void HttpClient::stop() { worker_->stop(); }

std::shared_ptr<Transfer> HttpClient::start(Request request, TransferOptions options, Completion completion) {
  auto wake = [worker = std::weak_ptr<Worker>(worker_)] {
    if (auto alive = worker.lock()) alive->wake();
  };
  auto transfer = std::make_shared<EasyTransfer>(std::move(request), options, std::move(completion), std::move(wake));
  worker_->submit(transfer);
  return transfer;
}

}  // namespace vessora::net
