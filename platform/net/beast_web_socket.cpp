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
#include <optional>
#include <thread>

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

// How a frame handled on the main queue asks the connection for the next
// one. The main queue never holds the connection itself, so the connection
// always ends on the reaper; it clears `io` before it goes.
struct ReadPump {
  Mutex mutex;
  asio::io_context* io VESSORA_GUARDED_BY(mutex) = nullptr;
  std::function<void()> readNext;

  void resume() {
    MutexLock lock(mutex);
    if (io) asio::post(*io, readNext);
  }
};

// Runs one connection on a thread of its own; everything below touches the
// stream only on that thread. Events go to the main queue in order. A frame
// is read only once the main queue has handled the one before: a peer that
// sends faster than we handle fills its own buffers, not our memory.
class Connection {
 public:
  Connection(WebSocketRequest request, WebSocketOptions options)
      : request_(std::move(request)), options_(std::move(options)), tls_(asio::ssl::context::tls_client),
        work_(asio::make_work_guard(io_)), pump_(std::make_shared<ReadPump>()) {
    pump_->io = &io_;
    pump_->readNext = [this] {
      // A close under way reads its own frames until the peer's reply.
      if (!finished_ && !closeReason_) read();
    };
  }

  ~Connection() {
    {
      MutexLock lock(pump_->mutex);
      pump_->io = nullptr;
    }
    stop();
    if (thread_.joinable()) thread_.join();
  }

  // Ends the connection on its own thread, soon.
  void stop() {
    asio::post(io_, [this] { shutdown(); });
  }

  void setReceiver(std::weak_ptr<WebSocketReceiver> receiver) {
    MutexLock lock(mutex_);
    receiver_ = std::move(receiver);
  }

  void open() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      start();
      io_.run();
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
      deliver({WebSocketEvent::Kind::opened});
      read();
    });
  }

  void read() {
    stream_->async_read(buffer_, [this](beast::error_code error, std::size_t) {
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
      deliver(std::move(event), pump_);
    });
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

  // With `pump`, the next frame is read once this one has been handled.
  void deliver(WebSocketEvent event, std::weak_ptr<ReadPump> pump = {}) {
    std::weak_ptr<WebSocketReceiver> receiver;
    {
      MutexLock lock(mutex_);
      receiver = receiver_;
    }
    dispatch::Queue::main().async([receiver, event = std::move(event), pump = std::move(pump)] {
      if (auto strong = receiver.lock()) strong->didReceive(event);
      if (auto next = pump.lock()) next->resume();
    });
  }

  std::chrono::steady_clock::duration timeout() const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(request_.timeoutInterval));
  }

  const WebSocketRequest request_;
  const WebSocketOptions options_;
  Mutex mutex_;
  std::weak_ptr<WebSocketReceiver> receiver_ VESSORA_GUARDED_BY(mutex_);
  asio::io_context io_;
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
  // While a frame waits on the main queue nothing is outstanding on the
  // stream; this keeps the thread's loop alive for the read that follows.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  const std::shared_ptr<ReadPump> pump_;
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
