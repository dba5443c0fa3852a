#include "platform/ipc/connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/diagnostics.h"
#include "platform/dispatch/queue.h"
#include "platform/ipc/listener.h"
#include "platform/ipc/wire.h"
#include "testing/mailbox.h"
#include "testing/temp_folder.h"

namespace vessora::ipc {
namespace {

using Kind = ValueType::Kind;
using vessora::testing::Mailbox;
using vessora::testing::TempFolder;

const std::vector<ValueType> kEveryKind = {{Kind::boolean},       {Kind::integer},
                                           {Kind::string},        {Kind::stringArray},
                                           {Kind::stringArrayDictionary}, {Kind::optionalError},
                                           {Kind::objectArray, "HardwarePort"}};

const Interface kServerInterface("Server", {
                                               {"echo:completion:", kEveryKind, kEveryKind},
                                               {"hold:completion:", {}, std::vector<ValueType>{}},
                                               {"twice:completion:", {}, std::vector<ValueType>{{Kind::integer}}},
                                               {"drop:completion:", {}, std::vector<ValueType>{}},
                                               {"badReply:completion:", {}, std::vector<ValueType>{{Kind::integer}}},
                                               {"note:", {{Kind::string}}, std::nullopt},
                                               {"callBack:completion:", {{Kind::string}}, std::vector<ValueType>{}},
                                               {"ping:completion:", {}, std::vector<ValueType>{}},
                                               {"bulk:completion:", {}, std::vector<ValueType>{{Kind::string}}},
                                               {"block:", {}, std::nullopt},
                                               {"record:completion:", {{Kind::integer}}, std::vector<ValueType>{}},
                                           });
const Interface kClientInterface("Client", {{"console:", {{Kind::string}}, std::nullopt}});

class Handlers final : public ExportedObject {
 public:
  using Handler = std::function<void(Arguments, Reply)>;
  std::map<std::string, Handler> handlers;
  void handle(const std::string& selector, Arguments arguments, Reply reply) override {
    handlers.at(selector)(std::move(arguments), std::move(reply));
  }
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { listen({.users = {::getuid()}}); }

  // Handlers point into the fixture: every connection is ended, and its
  // queue drained, before the fixture goes.
  void TearDown() override {
    unblock_.put(true);
    listener_.reset();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection->invalidate();
    for (auto& connection : connections_) connection->queue().sync([] {});
  }

  void track(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
  }

  void listen(PeerRequirement requirement, Listener::Options options = {}) {
    auto listener = Listener::forService(folder_.path(), "test.service", std::move(requirement), options);
    ASSERT_TRUE(listener.isSuccess());
    listener_ = *listener;
    listener_->setDelegate([this](const std::shared_ptr<Connection>& connection) {
      auto server = std::make_shared<Handlers>();
      std::weak_ptr<Connection> weak = connection;
      server->handlers = {
          {"echo:completion:", [](Arguments a, Reply r) { r(std::move(a)); }},
          {"hold:completion:", [this](Arguments, Reply r) { heldReplies_.put(r); }},
          {"twice:completion:",
           [](Arguments, Reply r) {
             r({std::int64_t{1}});
             r({std::int64_t{2}});
           }},
          {"drop:completion:", [](Arguments, Reply) {}},
          {"badReply:completion:", [](Arguments, Reply r) { r({"not a number"}); }},
          {"note:", [this](Arguments a, Reply r) { notes_.put(a[0].get<std::string>() + (r.isExpected() ? "!" : "")); }},
          {"callBack:completion:",
           [weak](Arguments a, Reply r) {
             if (auto c = weak.lock()) c->send("console:", {a[0]});
             r();
           }},
          {"ping:completion:", [](Arguments, Reply r) { r(); }},
          // Holds the connection's queue until the test lets it go.
          // Holds the queue until the test (or the fixture's end) releases
          // it: a timed hold would let a slow run drain the queue early.
          {"block:", [this](Arguments, Reply) { unblock_.take(std::chrono::hours(1)); }},
          // A reply larger than a socket's buffer.
          {"bulk:completion:", [](Arguments, Reply r) { r({std::string(256 * 1024, 'x')}); }},
          {"record:completion:",
           [this](Arguments a, Reply r) {
             recorded_.put(a[0].get<std::int64_t>());
             r();
           }},
      };
      connection->setExportedInterface(kServerInterface);
      connection->setExportedObject(server);
      connection->setRemoteInterface(kClientInterface);
      track(connection);
      connection->resume();
      accepted_.put(connection);
      return true;
    });
    listener_->resume();
  }

  std::shared_ptr<Connection> connect() {
    auto connection = Connection::toService(folder_.path(), "test.service", {.privileged = true});
    auto client = std::make_shared<Handlers>();
    client->handlers = {{"console:", [this](Arguments a, Reply) { console_.put(a[0].get<std::string>()); }}};
    connection->setRemoteInterface(kServerInterface);
    connection->setExportedInterface(kClientInterface);
    connection->setExportedObject(client);
    connection->setInterruptionHandler([this] { events_.put("interrupted"); });
    connection->setInvalidationHandler([this] { events_.put("invalidated"); });
    track(connection);
    connection->resume();
    return connection;
  }

  Result<Arguments> call(Connection& connection, const std::string& selector, Arguments arguments = {}) {
    Mailbox<Result<Arguments>> answer;
    connection.send(selector, std::move(arguments), [&](Result<Arguments> r) { answer.put(std::move(r)); });
    auto result = answer.take();
    if (!result) return ConnectionError::rejected;
    // Replies come at most once: a second one would have been read, and
    // handed to the queue, before the answer to a call sent after it.
    if (!connection.isInvalidated() && selector != "ping:completion:") {
      Mailbox<bool> pong;
      connection.send("ping:completion:", {}, [&](Result<Arguments> r) { pong.put(r.isSuccess()); });
      EXPECT_TRUE(pong.take().has_value());
    }
    EXPECT_EQ(answer.size(), 0u) << selector;
    return *result;
  }

  std::shared_ptr<Connection> serverSide() {
    auto connection = accepted_.take();
    EXPECT_TRUE(connection.has_value());
    return connection ? *connection : nullptr;
  }

  TempFolder folder_;
  std::shared_ptr<Listener> listener_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  Mailbox<std::shared_ptr<Connection>> accepted_;
  Mailbox<Reply> heldReplies_;
  Mailbox<std::string> notes_;
  Mailbox<std::string> console_;
  Mailbox<std::string> events_;
  Mailbox<std::int64_t> recorded_;
  Mailbox<bool> unblock_;
};

TEST_F(ConnectionTest, EveryArgumentKindRoundTripsThroughAPeer) {
  auto connection = connect();
  Arguments arguments = {true,
                         std::int64_t{-5},
                         "host",
                         Array{"8.8.8.8"},
                         Dictionary{{"Wi-Fi", Array{"1.1.1.1"}}, {"Ethernet", Array{}}},
                         RemoteError{"io.vessora.main.hive.error", 2000},
                         Array{ArchivedObject{"HardwarePort", {{"port", "Ethernet"}, {"device", "en0"}}}}};
  auto reply = call(*connection, "echo:completion:", arguments);
  ASSERT_TRUE(reply.isSuccess()) << reply.error().description();
  EXPECT_EQ(*reply, arguments);

  arguments[5] = Null{};
  EXPECT_EQ(*call(*connection, "echo:completion:", arguments), arguments);
}

TEST_F(ConnectionTest, CallsGoBothWaysAndMessagesWithoutReplyArrive) {
  auto connection = connect();
  ASSERT_TRUE(call(*connection, "callBack:completion:", {"from the server"}).isSuccess());
  EXPECT_EQ(console_.take(), "from the server");

  connection->send("note:", {"fire and forget"});
  EXPECT_EQ(notes_.take(), "fire and forget");
}

TEST_F(ConnectionTest, TheServerSeesTheClientProcess) {
  connect()->resume();
  auto server = serverSide();
  ASSERT_TRUE(server && server->peer());
  EXPECT_EQ(server->peer()->pid, ::getpid());
  EXPECT_EQ(server->peer()->executable, std::filesystem::canonical("/proc/self/exe"));
}

TEST_F(ConnectionTest, RepliesArriveAtMostOnceAndADroppedReplyFailsTheCall) {
  std::vector<std::pair<diagnostics::Level, std::string>> lines;
  std::mutex linesMutex;
  diagnostics::setSink([&](diagnostics::Level level, std::string_view, std::string_view text) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(level, text);
  });
  auto connection = connect();
  EXPECT_EQ(*call(*connection, "twice:completion:"), Arguments{std::int64_t{1}});
  EXPECT_TRUE(call(*connection, "drop:completion:").error().is(ConnectionError::rejected));
  EXPECT_TRUE(call(*connection, "badReply:completion:").error().is(ConnectionError::rejected));
  // The connection keeps serving afterwards.
  EXPECT_TRUE(call(*connection, "callBack:completion:", {"still here"}).isSuccess());
  connection->invalidate();
  connection->queue().sync([] {});
  diagnostics::setSink({});
  // A reply left uncalled is a receiver's right (a console line with no
  // console attached): neither end warns about it, while a reply that does
  // not fit its types still does.
  std::lock_guard lock(linesMutex);
  bool badReplyWarned = false;
  for (const auto& [level, text] : lines) {
    if (text.find("drop:completion:") != std::string::npos) {
      EXPECT_EQ(level, diagnostics::Level::debug) << text;
    }
    if (text.find("badReply:completion:") != std::string::npos && level == diagnostics::Level::warning) {
      badReplyWarned = true;
    }
  }
  EXPECT_TRUE(badReplyWarned);
}

TEST_F(ConnectionTest, MessagesOutsideTheRemoteInterfaceAreNotSent) {
  auto connection = connect();
  EXPECT_TRUE(call(*connection, "unknown:completion:").error().is(ConnectionError::rejected));
  EXPECT_TRUE(call(*connection, "echo:completion:", {"wrong"}).error().is(ConnectionError::rejected));
  Arguments huge = {true, std::int64_t{1}, std::string(kMaxFrameSize, 'x'), Array{}, Dictionary{}, Null{}, Array{}};
  EXPECT_TRUE(call(*connection, "echo:completion:", huge).error().is(ConnectionError::tooLarge));
}

TEST_F(ConnectionTest, PeerGoingAwayInterruptsAndPendingCallsFail) {
  auto connection = connect();
  Mailbox<Result<Arguments>> held;
  connection->send("hold:completion:", {}, [&](Result<Arguments> r) { held.put(std::move(r)); });
  auto unanswered = heldReplies_.take();
  ASSERT_TRUE(unanswered.has_value());
  serverSide()->invalidate();

  auto result = held.take();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->error().is(ConnectionError::interrupted));
  EXPECT_EQ(events_.take(), "interrupted");
  EXPECT_FALSE(connection->isInvalidated());

  // An interrupted connection connects anew on its next message.
  EXPECT_TRUE(call(*connection, "callBack:completion:", {"again"}).isSuccess());
}

TEST_F(ConnectionTest, InvalidatingFailsPendingCallsAndEndsTheConnectionForGood) {
  auto connection = connect();
  Mailbox<Result<Arguments>> held;
  connection->send("hold:completion:", {}, [&](Result<Arguments> r) { held.put(std::move(r)); });
  auto unanswered = heldReplies_.take();
  ASSERT_TRUE(unanswered.has_value());
  auto server = serverSide();
  Mailbox<bool> serverInvalidated;
  server->setInvalidationHandler([&] { serverInvalidated.put(true); });

  connection->invalidate();
  auto result = held.take();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->error().is(ConnectionError::invalidated));
  EXPECT_EQ(events_.take(), "invalidated");
  EXPECT_TRUE(call(*connection, "callBack:completion:", {"x"}).error().is(ConnectionError::invalidated));
  // The listener's side of a connection whose client went away is invalidated.
  EXPECT_TRUE(serverInvalidated.take().has_value());
}

TEST_F(ConnectionTest, AMissingServiceInvalidates) {
  listener_.reset();
  auto connection = connect();
  EXPECT_EQ(events_.take(), "invalidated");
  EXPECT_TRUE(connection->isInvalidated());
}

TEST_F(ConnectionTest, APeerThatIsNotTheAdmittedProgramIsRefused) {
  listen({.users = {::getuid()}, .executables = {"/bin/true"}});
  auto connection = connect();
  EXPECT_EQ(events_.take(), "invalidated");
  EXPECT_EQ(accepted_.size(), 0u);

  listen({.users = {::getuid()}, .executables = {"/proc/self/exe"}});
  EXPECT_TRUE(call(*connect(), "callBack:completion:", {"admitted"}).isSuccess());
}

// A raw socket speaking the frame format, for input no well-behaved
// connection would send.
class RawPeer {
 public:
  explicit RawPeer(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  void write(const std::string& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // The next message, or nothing once the peer closed.
  std::optional<Message> read() {
    for (;;) {
      if (auto next = reader_.next(); next && *next) return *decodeMessage(**next);
      char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      reader_.append(std::string_view(buffer, std::size_t(n)));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  FrameReader reader_;
};

std::string callFrame(std::uint64_t id, const std::string& selector, Arguments arguments) {
  Message m;
  m.kind = Message::Kind::call;
  m.id = id;
  m.selector = selector;
  m.expectsReply = true;
  m.arguments = std::move(arguments);
  return *frame(encodeMessage(m));
}

TEST_F(ConnectionTest, BadInputIsAnsweredOrDropsOnlyThatConnection) {
  RawPeer raw(listener_->path());
  ASSERT_TRUE(raw.connected());
  ASSERT_EQ(raw.read()->kind, Message::Kind::accept);

  raw.write(callFrame(1, "launchMissiles:completion:", {}));
  auto failure = raw.read();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, Message::Kind::failure);
  EXPECT_EQ(failure->id, 1u);

  raw.write(callFrame(2, "callBack:completion:", {std::int64_t{3}}));
  EXPECT_EQ(raw.read()->kind, Message::Kind::failure);

  auto other = connect();
  raw.write(*frame("{\"kind\":") + "garbage");
  EXPECT_FALSE(raw.read().has_value());  // dropped
  EXPECT_TRUE(call(*other, "callBack:completion:", {"unaffected"}).isSuccess());

  RawPeer huge(listener_->path());
  ASSERT_EQ(huge.read()->kind, Message::Kind::accept);
  huge.write(std::string("\x7f\xff\xff\xff", 4));
  EXPECT_FALSE(huge.read().has_value());
  EXPECT_TRUE(call(*other, "callBack:completion:", {"still unaffected"}).isSuccess());
}

TEST_F(ConnectionTest, AUserOverItsShareOfConnectionsIsClosedAtAccept) {
  listen({.users = {::getuid()}}, {.limits = {.maxConnectionsPerUser = 3}});
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<RawPeer>(listener_->path()));
    auto accepted = peers.back()->read();
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->kind, Message::Kind::accept);
  }
  RawPeer fourth(listener_->path());
  EXPECT_FALSE(fourth.read().has_value());

  // A connection that ends gives its place back.
  auto first = serverSide();
  ASSERT_TRUE(first);
  Mailbox<bool> ended;
  first->setInvalidationHandler([&] { ended.put(true); });
  peers.front()->close();
  ASSERT_TRUE(ended.take().has_value());
  RawPeer again(listener_->path());
  auto accepted = again.read();
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->kind, Message::Kind::accept);
}

// Peers that send calls and never read the replies: each link is dropped
// once its queue is over the bound, no worker waits on them, and a
// well-behaved client is answered all along. (Each reply is larger than the
// socket's buffer, so a writer that waited for the peer would wait for
// ever.)
TEST_F(ConnectionTest, PeersThatNeverReadAreDroppedAndOthersAreStillAnswered) {
  constexpr int kFlooders = 70;  // more than the worker pool has threads
  listen({.users = {::getuid()}},
         {.limits = {.maxQueuedBytes = 64 * 1024, .maxUnansweredMessages = 64, .maxConnectionsPerUser = 100}});
  const std::string frame = callFrame(1, "bulk:completion:", {});

  Mailbox<bool> dropped;
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back([&] {
      RawPeer flooder(listener_->path());
      timeval timeout{20, 0};
      ::setsockopt(flooder.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      for (int sent = 0; sent < 50; ++sent) {
        if (::send(flooder.fd(), frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) break;
      }
      // Closed by the daemon, seen without reading a byte.
      pollfd hangUp{flooder.fd(), POLLRDHUP, 0};
      dropped.put(::poll(&hangUp, 1, 20'000) == 1 && (hangUp.revents & (POLLHUP | POLLRDHUP)));
    });
  }
  auto client = connect();
  for (int i = 0; i < 20; ++i) {
    Mailbox<bool> answered;
    client->send("ping:completion:", {}, [&](Result<Arguments> r) { answered.put(r.isSuccess()); });
    ASSERT_EQ(answered.take(std::chrono::seconds(5)), true) << "call " << i;
  }
  for (int i = 0; i < kFlooders; ++i) EXPECT_EQ(dropped.take(std::chrono::seconds(30)), true);
  for (auto& flooder : flooders) flooder.join();
}

// Messages wait on the connection's queue while it is busy; a peer that
// piles up more than the bound of bytes there is dropped.
TEST_F(ConnectionTest, APeerPilingUpMessagesOnABusyQueueIsDropped) {
  RawPeer raw(listener_->path());
  ASSERT_EQ(raw.read()->kind, Message::Kind::accept);
  Message block;
  block.kind = Message::Kind::call;
  block.selector = "block:";
  raw.write(*frame(encodeMessage(block)));
  Message note;
  note.kind = Message::Kind::call;
  note.selector = "note:";
  note.arguments = {std::string(900 * 1024, 'n')};
  const std::string big = *frame(encodeMessage(note));
  // Three of these are over the two frames' worth a queue may hold.
  for (int i = 0; i < 3; ++i) {
    if (::send(raw.fd(), big.data(), big.size(), MSG_NOSIGNAL) != ssize_t(big.size())) break;
  }
  EXPECT_FALSE(raw.read().has_value());
  auto server = serverSide();
  ASSERT_TRUE(server);
  unblock_.put(true);
  // What was queued from the dropped link is not run.
  server->queue().sync([] {});
  EXPECT_EQ(notes_.size(), 0u);
}

TEST_F(ConnectionTest, InvalidatingReturnsAtOnceWhileThePeerStoppedReading) {
  RawPeer reader(listener_->path());  // reads nothing from now on
  auto server = serverSide();
  ASSERT_TRUE(server);
  Mailbox<bool> sent;
  std::thread writer([&] {
    // More than the socket's buffer holds, less than the link may queue.
    for (int i = 0; i < 4; ++i) server->send("console:", {std::string(256 * 1024, 'y')});
    sent.put(true);
  });
  // No send waits for the peer.
  EXPECT_TRUE(sent.take(std::chrono::seconds(10)).has_value());
  Mailbox<bool> invalidated;
  std::thread([&invalidated, server] {
    server->invalidate();
    invalidated.put(true);
  }).detach();
  EXPECT_TRUE(invalidated.take(std::chrono::seconds(2)).has_value());
  writer.join();
}

// A link that ends fails exactly the calls sent on it: a call sent at that
// moment goes out on a new link and gets that link's answer.
TEST_F(ConnectionTest, ACallSentAsTheLinkEndsIsAnsweredOnTheNewLink) {
  std::vector<std::string> lines;
  std::mutex linesMutex;
  diagnostics::setSink([&](diagnostics::Level, std::string_view, std::string_view text) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(text);
  });
  auto connection = connect();
  ASSERT_TRUE(call(*connection, "ping:completion:").isSuccess());
  std::atomic<bool> stop = false;
  std::atomic<int> outstanding = 0;
  std::atomic<std::int64_t> tag = 0;
  // Several senders without pause, so that one sends right as a link ends.
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      while (!stop) {
        ++outstanding;
        connection->send("record:completion:", {++tag}, [&](Result<Arguments>) { --outstanding; });
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    auto server = serverSide();
    if (!server) break;
    server->invalidate();
  }
  stop = true;
  for (auto& sender : senders) sender.join();
  // Calls of ended links were failed before a new link opened, and answers
  // on the last link come in order: once this one is answered, so is every
  // call before it.
  // (The last link may still be ending: a ping on it is interrupted.)
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    answered = call(*connection, "ping:completion:").isSuccess();
  }
  ASSERT_TRUE(answered);
  EXPECT_EQ(outstanding, 0);
  connection->invalidate();
  connection->queue().sync([] {});
  diagnostics::setSink({});
  std::lock_guard lock(linesMutex);
  for (const auto& line : lines) EXPECT_EQ(line.find("answer to no pending call"), std::string::npos) << line;
}

}  // namespace
}  // namespace vessora::ipc
