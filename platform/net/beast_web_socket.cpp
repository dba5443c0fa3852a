// The only file that sees Boost.Beast and Asio.
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/net/web_socket.h"

namespace vessora::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Ends what sockets leave behind on a thread of its own. Ending a connection
// waits for its thread, which may be busy (a write callback that takes its
// time, a name lookup the resolver cannot cut short); whoever lets go of a
// socket, the main thread included, must not wait for that.
class Reaper {
 public:
  static Reaper& shared() {
    // Ended at exit, before the TLS library's own clean-up: that was set up
    // by the first socket, before this, so it runs after. A connection half
    // ended while the library frees its locks would touch freed memory.
    static Reaper reaper;
    return reaper;
  }

  ~Reaper() {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    wake_.notifyOne();
    thread_.join();
  }

  void adopt(std::shared_ptr<void> remains) {
    {
      MutexLock lock(mutex_);
      remains_.push_back(std::move(remains));
    }
    wake_.notifyOne();
  }

 private:
  Reaper() : thread_([this] { run(); }) {}

  void run() {
    for (;;) {
      std::shared_ptr<void> next;
      {
        MutexLock lock(mutex_);
        wake_.wait(mutex_, [this]() VESSORA_REQUIRES(mutex_) { return !remains_.empty() || stopping_; });
        if (remains_.empty()) return;
        next = std::move(remains_.front());
        remains_.pop_front();
      }
      next.reset();
    }
  }

  Mutex mutex_;
  ConditionVariable wake_;
  std::deque<std::shared_ptr<void>> remains_ VESSORA_GUARDED_BY(mutex_);
  bool stopping_ VESSORA_GUARDED_BY(mutex_) = false;  // what is left is still ended first
  std::thread thread_;
};

// Events on their way from a connection to the main queue. The connection
// reads ahead while less than `kReadAhead` waits here, and hands over what
// has gathered once it has nothing more to do at once; the main queue takes
// it in one go: a burst of frames costs one hop between the threads, not one
// each. Once the limit is reached the
// connection stops reading until the main queue has taken the lot, so a
// peer that sends faster than we handle fills its own buffers, not our
// memory. The main queue never holds the connection itself, so the
// connection always ends on the reaper; it clears `io` before it goes.
struct Inbox {
  // About a hundred small frames, or one large one.
  static constexpr std::size_t kReadAhead = 256 * 1024;

  Mutex mutex;
  std::weak_ptr<WebSocketReceiver> receiver VESSORA_GUARDED_BY(mutex);
  std::vector<WebSocketEvent> events VESSORA_GUARDED_BY(mutex);
  // The room of the events last taken, handed back for the next ones: a
  // burst would otherwise grow a fresh list for every batch.
  std::vector<WebSocketEvent> spare VESSORA_GUARDED_BY(mutex);
  std::size_t bytes VESSORA_GUARDED_BY(mutex) = 0;
  // A main-queue task that takes the events is on its way.
  bool scheduled VESSORA_GUARDED_BY(mutex) = false;
  // The connection waits for room before it reads on.
  bool full VESSORA_GUARDED_BY(mutex) = false;
  asio::io_context* io VESSORA_GUARDED_BY(mutex) = nullptr;
  std::function<void()> readNext;

  // On the connection's thread: queues `event`, and says whether there is
  // room to read on.
  bool put(WebSocketEvent event) {
    MutexLock lock(mutex);
    bytes += sizeof(WebSocketEvent) + event.payload.size();
    events.push_back(std::move(event));
    full = bytes >= kReadAhead;
    return !full;
  }

  // On the connection's thread: has the main queue take what waits, unless
  // it is about to.
  static void handOver(const std::shared_ptr<Inbox>& inbox) {
    {
      MutexLock lock(inbox->mutex);
      if (inbox->events.empty() || std::exchange(inbox->scheduled, true)) return;
    }
    dispatch::Queue::main().async([inbox] { inbox->take(); });
  }

  // On the main queue: hands on what has gathered, in order. The receiver
  // is looked up for each event, so one let go of midway hears no more.
  void take() {
    std::vector<WebSocketEvent> taken;
    {
      MutexLock lock(mutex);
      taken.swap(events);
      events.swap(spare);
      bytes = 0;
      scheduled = false;
      if (std::exchange(full, false) && io) asio::post(*io, readNext);
    }
    for (const auto& event : taken) {
      std::shared_ptr<WebSocketReceiver> strong;
      {
        MutexLock lock(mutex);
        strong = receiver.lock();
      }
      if (strong) strong->didReceive(event);
    }
    taken.clear();
    MutexLock lock(mutex);
    if (taken.capacity() > spare.capacity()) spare.swap(taken);
  }
};

// Completions that need no I/O, above all a read whose frame is already in
// the buffer, run from this list rather than through the io_context: the
// context polls its reactor between any two handlers, an epoll_wait for
// every frame of a burst that one read brought in.
class LocalCompletions {
 public:
  template <typename Function>
  void add(Function&& function) {
    ready_.push_back(std::make_unique<TaskOf<std::decay_t<Function>>>(std::forward<Function>(function)));
  }

  // Runs what is ready and what that adds; says whether anything ran.
  bool runAll() {
    bool ran = false;
    while (!ready_.empty()) {
      auto task = std::move(ready_.front());
      ready_.pop_front();
      task->run();
      ran = true;
    }
    return ran;
  }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  // Handlers are move-only, which std::function does not take.
  template <typename Function>
  struct TaskOf final : Task {
    explicit TaskOf(Function f) : function(std::move(f)) {}
    void run() override { function(); }
    Function function;
  };

  std::deque<std::unique_ptr<Task>> ready_;  // the connection's thread alone
};

// The executor of the connection's read handlers. Everything runs on the
// connection's thread, so dispatching is running at once and posting is
// queueing on the list above.
class LocalExecutor {
 public:
  LocalExecutor(asio::io_context& io, LocalCompletions& completions) : io_(&io), completions_(&completions) {}

  asio::io_context& context() const noexcept { return *io_; }
  void on_work_started() const noexcept {}
  void on_work_finished() const noexcept {}
  template <typename Function, typename Allocator>
  void dispatch(Function&& function, const Allocator&) const {
    std::decay_t<Function>(std::forward<Function>(function))();
  }
  template <typename Function, typename Allocator>
  void post(Function&& function, const Allocator&) const {
    completions_->add(std::forward<Function>(function));
  }
  template <typename Function, typename Allocator>
  void defer(Function&& function, const Allocator&) const {
    completions_->add(std::forward<Function>(function));
  }
  bool operator==(const LocalExecutor&) const noexcept = default;

 private:
  asio::io_context* io_;
  LocalCompletions* completions_;
};

// Runs one connection on a thread of its own; everything below touches the
// stream only on that thread. Events go to the main queue in order, through
// the inbox.
class Connection {
 public:
  Connection(WebSocketRequest request, WebSocketOptions options)
      : request_(std::move(request)), options_(std::move(options)), tls_(asio::ssl::context::tls_client),
        work_(asio::make_work_guard(io_)), inbox_(std::make_shared<Inbox>()) {
    MutexLock lock(inbox_->mutex);
    inbox_->io = &io_;
    inbox_->readNext = [this] { readOn(); };
  }

  ~Connection() {
    {
      MutexLock lock(inbox_->mutex);
      inbox_->io = nullptr;
    }
    stop();
    if (thread_.joinable()) thread_.join();
  }

  // Ends the connection on its own thread, soon.
  void stop() {
    asio::post(io_, [this] { shutdown(); });
  }

  void setReceiver(std::weak_ptr<WebSocketReceiver> receiver) {
    MutexLock lock(inbox_->mutex);
    inbox_->receiver = std::move(receiver);
  }

  void open() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      start();
      // What the handlers gathered goes over once nothing more is ready to
      // run: frames that arrived together cross to the main queue together.
      while (!io_.stopped()) {
        do {
          io_.poll();
        } while (completions_.runAll());
        Inbox::handOver(inbox_);
        io_.run_one();
      }
      Inbox::handOver(inbox_);
    });
  }

  void write(Data frame, std::function<void()> written) {
    asio::post(io_, [this, frame = std::move(frame), written = std::move(written)]() mutable {
      if (!opened_ || finished_ || closing_) return;
      writes_.emplace_back(std::move(frame), std::move(written));
      if (writes_.size() == 1) writeNext();
    });
  }

  void close(std::optional<std::uint16_t> code) {
    asio::post(io_, [this, code] {
      if (finished_) return;
      if (!opened_) return finish({WebSocketEvent::Kind::cancelled});
      closing_ = true;
      websocket::close_reason reason;
      if (code) reason.code = *code;
      closeReason_ = reason;
      // A close frame may not overtake frames already queued.
      if (writes_.empty()) closeNow();
    });
  }

 private:
  void start() {
    const auto target = parseWebSocketURL(request_.url);
    if (!target) return fail("not a wss URL");
    endpoint_ = *target;
    tls_.set_verify_mode(asio::ssl::verify_peer);
    beast::error_code error;
    if (options_.caFile) {
      tls_.load_verify_file(*options_.caFile, error);
    } else {
      tls_.set_default_verify_paths(error);
    }
    if (error) return fail("cannot load the trusted authorities");
    stream_.emplace(io_, tls_);
    SSL* ssl = stream_->next_layer().native_handle();
    // The name the certificate must carry, and the name the server is asked
    // for; an address is checked as an address.
    if (!SSL_set_tlsext_host_name(ssl, endpoint_.host.c_str()) || !SSL_set1_host(ssl, endpoint_.host.c_str())) {
      return fail("cannot set the expected host name");
    }
    beast::get_lowest_layer(*stream_).expires_after(timeout());
    resolver_.emplace(io_);
    resolver_->async_resolve(endpoint_.host, endpoint_.port, [this](beast::error_code error, tcp::resolver::results_type results) {
      if (error) return fail(error.message());
      beast::get_lowest_layer(*stream_).async_connect(results, [this](beast::error_code error, const tcp::endpoint&) {
        if (error) return fail(error.message());
        stream_->next_layer().async_handshake(asio::ssl::stream_base::client, [this](beast::error_code error) {
          if (error) return fail(error.message());
          handshake();
        });
      });
    });
  }

  void handshake() {
    websocket::permessage_deflate deflate;
    deflate.client_enable = false;
    stream_->set_option(deflate);
    stream_->set_option(websocket::stream_base::decorator([headers = request_.headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers.fields()) request.set(name, value);
    }));
    const std::string host = endpoint_.port == "443" ? endpoint_.host : endpoint_.host + ":" + endpoint_.port;
    stream_->async_handshake(host, endpoint_.target, [this](beast::error_code error) {
      if (error) return fail(error.message());
      beast::get_lowest_layer(*stream_).expires_never();
      stream_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      stream_->binary(true);
      stream_->read_message_max(options_.maximumMessageSize);
      opened_ = true;
      if (deliver({WebSocketEvent::Kind::opened})) read();
    });
  }

  // A close under way reads its own frames until the peer's reply.
  void readOn() {
    if (!finished_ && !closeReason_) read();
  }

  void read() {
    stream_->async_read(buffer_, asio::bind_executor(LocalExecutor(io_, completions_), [this](beast::error_code error, std::size_t) {
      if (error == websocket::error::closed) {
        const auto& reason = stream_->reason();
        WebSocketEvent event{WebSocketEvent::Kind::closed};
        event.reason = std::string(reason.reason.data(), reason.reason.size());
        event.closeCode = reason.code;
        return finish(std::move(event));
      }
      if (error) {
        if (closing_) return;
        return fail(error.message());
      }
      WebSocketEvent event{stream_->got_text() ? WebSocketEvent::Kind::text : WebSocketEvent::Kind::binary};
      event.payload = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      if (deliver(std::move(event))) readOn();
    }));
  }

  void closeNow() {
    stream_->async_close(*closeReason_, [this](beast::error_code) { finish({WebSocketEvent::Kind::cancelled}); });
  }

  void writeNext() {
    stream_->async_write(asio::buffer(writes_.front().first), [this](beast::error_code error, std::size_t) {
      if (error) {
        writes_.clear();
        return;
      }
      if (auto written = std::move(writes_.front().second)) written();
      writes_.pop_front();
      if (!writes_.empty()) return writeNext();
      if (closeReason_) closeNow();
    });
  }

  // A failure ends the connection: an error event, then the socket is gone.
  void fail(std::string what) {
    if (finished_) return;
    WebSocketEvent event{WebSocketEvent::Kind::error};
    event.error = std::move(what);
    deliver(std::move(event));
    finish({WebSocketEvent::Kind::cancelled});
  }

  void finish(WebSocketEvent last) {
    if (finished_) return;
    finished_ = true;
    deliver(std::move(last));
    shutdown();
  }

  void shutdown() {
    finished_ = true;
    work_.reset();
    if (resolver_) resolver_->cancel();
    if (stream_) {
      beast::error_code ignored;
      beast::get_lowest_layer(*stream_).socket().close(ignored);
    }
    io_.stop();
  }

  // Whether there is room to read on; when not, the main queue resumes
  // reading once it has taken what waits.
  bool deliver(WebSocketEvent event) { return inbox_->put(std::move(event)); }

  std::chrono::steady_clock::duration timeout() const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(request_.timeoutInterval));
  }

  const WebSocketRequest request_;
  const WebSocketOptions options_;
  // Run by this connection's thread alone, which lets asio queue the
  // handlers that thread posts without taking its lock.
  asio::io_context io_{1};
  // Ended before the context: what waits here may hold work on it.
  LocalCompletions completions_;
  asio::ssl::context tls_;
  WebSocketEndpoint endpoint_;
  std::optional<tcp::resolver> resolver_;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> stream_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<Data, std::function<void()>>> writes_;
  bool opened_ = false;
  bool closing_ = false;
  std::optional<websocket::close_reason> closeReason_;
  bool finished_ = false;
  // While the inbox is full nothing is outstanding on the stream; this keeps
  // the thread's loop alive for the read that follows.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  const std::shared_ptr<Inbox> inbox_;
  std::thread thread_;
};

class BeastWebSocket final : public WebSocket {
 public:
  BeastWebSocket(const WebSocketRequest& request, const WebSocketOptions& options)
      : connection_(std::make_unique<Connection>(request, options)) {}

  void setReceiver(std::weak_ptr<WebSocketReceiver> receiver) override { connection_->setReceiver(std::move(receiver)); }
  void open() override { connection_->open(); }
  void write(Data frame, std::function<void()> written) override {
    connection_->write(std::move(frame), std::move(written));
  }
  void close(std::optional<std::uint16_t> code) override { connection_->close(code); }

  // The connection is shut and its thread waited for by the reaper.
  ~BeastWebSocket() override {
    connection_->stop();
    Reaper::shared().adopt(std::shared_ptr<Connection>(std::move(connection_)));
  }

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<WebSocket> makeWebSocket(const WebSocketRequest& request, const WebSocketOptions& options) {
  return std::make_shared<BeastWebSocket>(request, options);
}

}  // namespace vessora::net
