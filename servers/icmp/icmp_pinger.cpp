#include "servers/icmp/icmp_pinger.h"

#include <arpa/inet.h>

#include <cstring>
#include <limits>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/net/host_resolution.h"
#include "servers/icmp/icmp_packet.h"

namespace vessora {

namespace {

double secondsSince(dispatch::TimePoint start) {
  return std::chrono::duration<double>(dispatch::now() - start).count();
}

}  // namespace

std::uint16_t drawEchoIdentifier() {
  for (;;) {
    const std::uint64_t bytes = drawEchoRandom();
    const std::uint32_t product = static_cast<std::uint32_t>(bytes & 0xFFFF) * 65535u;
    if ((product & 0xFFFF) != 0) return static_cast<std::uint16_t>(product >> 16);
  }
}

Result<sockaddr_in> ICMPPinger::Destination::resolveIPv4(const std::string& host) {
  auto address = net::resolveIPv4(host);
  if (address.isSuccess()) return address;
  const auto* error = address.error().as<net::HostResolutionError>();
  switch (error ? error->kind : net::HostResolutionError::Kind::system) {
    case net::HostResolutionError::Kind::lookup: return PingError::of(PingError::Kind::addressLookupError);
    case net::HostResolutionError::Kind::noIPv4: return PingError::of(PingError::Kind::hostNotFound);
    case net::HostResolutionError::Kind::system: break;
  }
  return PingError::of(PingError::Kind::unknownHostError);
}

std::string ICMPPinger::Destination::ipAddress() const {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &ipv4Address.sin_addr, text, sizeof text);
  return text;
}

Result<std::shared_ptr<ICMPPinger>> ICMPPinger::make(Destination destination, PingConfiguration configuration,
                                                     dispatch::Queue& callbackQueue, SocketOpener openSocket) {
  auto pinger = std::make_shared<ICMPPinger>(Private{}, std::move(destination), configuration, callbackQueue,
                                             std::move(openSocket));
  auto opened = pinger->openSocket();
  if (opened.isFailure()) return opened.error();
  return pinger;
}

ICMPPinger::ICMPPinger(Private, Destination destination, PingConfiguration configuration,
                       dispatch::Queue& callbackQueue, SocketOpener openSocket)
    : destination_(std::move(destination)),
      configuration_(configuration),
      callbackQueue_(callbackQueue),
      openSocket_(std::move(openSocket)),
      identifier_(drawEchoIdentifier()) {}

ICMPPinger::~ICMPPinger() {
  if (socket_) socket_->close();
  if (timeoutTimer_) timeoutTimer_->invalidate();
}

void ICMPPinger::setObserver(Observer observer) {
  MutexLock lock(mutex_);
  observer_ = std::move(observer);
}

void ICMPPinger::setTargetCount(std::optional<std::int64_t> count) {
  MutexLock lock(mutex_);
  targetCount_ = count;
}

std::uint16_t ICMPPinger::identifier() const {
  MutexLock lock(mutex_);
  return identifier_;
}

UUID ICMPPinger::fingerprint() const {
  MutexLock lock(mutex_);
  return fingerprint_;
}

std::int64_t ICMPPinger::currentIndex() const {
  MutexLock lock(mutex_);
  return sequenceIndex_;
}

std::vector<std::int64_t> ICMPPinger::erroredIndices() const {
  MutexLock lock(mutex_);
  return erroredIndices_;
}

bool ICMPPinger::hasSocket() const {
  MutexLock lock(mutex_);
  return socket_ != nullptr;
}

Result<Void> ICMPPinger::openSocket() {
  std::weak_ptr<ICMPPinger> weak = weak_from_this();
  auto receive = [weak](std::vector<std::uint8_t> datagram) {
    if (auto pinger = weak.lock()) pinger->handleReply(datagram);
  };
  auto socket = openSocket_(net::EchoSocketOptions{identifier(), configuration_.timeToLive}, receive);
  if (socket.isFailure()) {
    const auto* error = socket.error().as<net::EchoSocketError>();
    if (error && error->kind == net::EchoSocketError::Kind::option) {
      return PingError::of(PingError::Kind::socketOptionsSetError, 0, error->result);
    }
    return PingError::of(PingError::Kind::socketNil);
  }
  std::shared_ptr<net::EchoSocket> old;
  {
    MutexLock lock(mutex_);
    identifier_ = (*socket)->identifier();
    old = std::exchange(socket_, std::move(socket).value());
  }
  if (old) old->close();
  return Void{};
}

Result<Void> ICMPPinger::start() {
  if (!hasSocket()) {
    auto opened = openSocket();
    if (opened.isFailure()) return opened;
  }
  {
    MutexLock lock(mutex_);
    killswitch_ = false;
  }
  beginRequest();
  return Void{};
}

void ICMPPinger::beginRequest() {
  {
    MutexLock lock(mutex_);
    if (isPinging_ || killswitch_) return;
    isPinging_ = true;
    sequenceStart_ = dispatch::now();
  }
  auto self = shared_from_this();
  // The timer holds the pinger until it fires or is invalidated.
  auto timer = dispatch::Timer::scheduled(dispatch::seconds(configuration_.timeoutInterval), false,
                                          [self](dispatch::Timer& fired) { self->timeout(fired); });
  {
    MutexLock lock(mutex_);
    timeoutTimer_ = std::move(timer);
  }
  // Begun on a thread of a concurrent callback queue, as every ping of a
  // sweep is, the send may run right here: handing it to another of the
  // queue's threads would only add a wake-up a host.
  if (callbackQueue_.kind() == dispatch::Queue::Kind::concurrent && callbackQueue_.isCurrent()) {
    sendRequest();
    return;
  }
  callbackQueue_.async([self] { self->sendRequest(); });
}

void ICMPPinger::sendRequest() {
  std::int64_t index;
  std::uint16_t identifier;
  std::shared_ptr<net::EchoSocket> socket;
  // Copied, not assigned into a default one: that would draw a random
  // fingerprint from the system for every request only to overwrite it.
  UUID fingerprint = [&] {
    MutexLock lock(mutex_);
    index = sequenceIndex_;
    identifier = identifier_;
    socket = socket_;
    return fingerprint_;
  }();
  auto request = makeEchoRequest(identifier, static_cast<std::uint16_t>(index), fingerprint,
                                 configuration_.payloadSize);
  // One request in 65,535 sums to the checksum the builder refuses. Its
  // retry would carry the same bytes and be refused again, and a live host
  // would be reported as failed; a fresh fingerprint changes the sum. No
  // reply to the refused request can exist, so none is lost by the change.
  while (request.isFailure() && request.error().is(PingError::of(PingError::Kind::checksumOutOfBounds))) {
    fingerprint = UUID();
    {
      MutexLock lock(mutex_);
      fingerprint_ = fingerprint;
    }
    request = makeEchoRequest(identifier, static_cast<std::uint16_t>(index), fingerprint, configuration_.payloadSize);
  }
  if (request.isFailure()) {
    reportFailure(*request.error().as<PingError>());
    return;
  }
  if (!socket) return;  // the timeout ends the request
  switch (socket->send(*request, destination_.ipv4Address, dispatch::seconds(configuration_.timeoutInterval))) {
    case net::EchoSocket::SendResult::success: return;
    case net::EchoSocket::SendResult::error: reportFailure(PingError::of(PingError::Kind::requestError)); return;
    case net::EchoSocket::SendResult::timeout: reportFailure(PingError::of(PingError::Kind::requestTimeout)); return;
  }
}

void ICMPPinger::reportFailure(PingError error) {
  PingResponse response;
  {
    // The request may have ended already: a send that blocked for the whole
    // time-out returns after its timer fired.
    MutexLock lock(mutex_);
    auto timer = std::exchange(timeoutTimer_, nullptr);
    if (!timer) return;
    // The request is over; its timer must not later end the next one.
    timer->invalidate();
    response = makeResponseLocked(error);
    erroredIndices_.push_back(sequenceIndex_);
    isPinging_ = false;
  }
  deliver(response);
  // The index is kept: the retry reuses the sequence number.
  scheduleNextRequest();
}

void ICMPPinger::timeout(const dispatch::Timer& timer) {
  PingResponse response;
  {
    // A timer taken by a reply or a failure report belongs to a request
    // that is already over. Checking and ending are one step, so that only
    // one of them ends the request.
    MutexLock lock(mutex_);
    if (timeoutTimer_.get() != &timer) return;
    timeoutTimer_.reset();
    response = makeResponseLocked(PingError::of(PingError::Kind::responseTimeout));
    erroredIndices_.push_back(sequenceIndex_);
    isPinging_ = false;
  }
  deliver(response);
  advanceSequence();
  scheduleNextRequest();
}

void ICMPPinger::handleReply(const std::vector<std::uint8_t>& datagram) {
  // Made in place: a default expectation would draw a random fingerprint
  // for every reply only to throw it away.
  std::optional<EchoExpectation> expectation;
  {
    MutexLock lock(mutex_);
    // With no request in flight there is nothing to end: a repeated reply,
    // or one for a request that already timed out.
    if (killswitch_ || !isPinging_) return;
    expectation = EchoExpectation{identifier_, fingerprint_, sequenceIndex_, erroredIndices_};
  }
  auto valid = validateReply(datagram, *expectation);
  if (valid.isSuccess() && !*valid) return;

  PingResponse response;
  std::shared_ptr<dispatch::Timer> timer;
  {
    MutexLock lock(mutex_);
    if (!isPinging_ || sequenceIndex_ != expectation->currentIndex) return;  // ended meanwhile
    timer = std::exchange(timeoutTimer_, nullptr);
    response = makeResponseLocked(valid.isFailure() ? std::optional(*valid.error().as<PingError>()) : std::nullopt);
    isPinging_ = false;
  }
  if (timer) timer->invalidate();
  response.byteCount = static_cast<std::int64_t>(datagram.size());
  if (!response.error) {
    IPHeader header;
    std::memcpy(&header, datagram.data(), sizeof header);
    response.ipHeader = header;
  }
  deliver(response);
  advanceSequence();
  scheduleNextRequest();
}

PingResponse ICMPPinger::makeResponseLocked(std::optional<PingError> error) const {
  PingResponse response;
  response.identifier = identifier_;
  response.ipAddress = destination_.ipAddress();
  response.sequenceNumber = sequenceIndex_;
  if (sequenceStart_) response.duration = secondsSince(*sequenceStart_);
  response.error = std::move(error);
  return response;
}

void ICMPPinger::deliver(const PingResponse& response) {
  Observer observer;
  {
    MutexLock lock(mutex_);
    if (killswitch_) return;
    observer = observer_;
  }
  if (observer) callbackQueue_.sync([&] { observer(response); });
}

bool ICMPPinger::shouldContinue() const {
  MutexLock lock(mutex_);
  if (killswitch_) return false;
  return !targetCount_ || sequenceIndex_ < *targetCount_;
}

void ICMPPinger::scheduleNextRequest() {
  if (!shouldContinue()) return;
  auto self = shared_from_this();
  callbackQueue_.asyncAfter(dispatch::seconds(configuration_.pingInterval), [self] { self->beginRequest(); });
}

void ICMPPinger::advanceSequence() {
  MutexLock lock(mutex_);
  sequenceIndex_ = sequenceIndex_ == std::numeric_limits<std::int64_t>::max() ? 0 : sequenceIndex_ + 1;
}

void ICMPPinger::halt(bool resetSequence) {
  MutexLock lock(mutex_);
  killswitch_ = true;
  isPinging_ = false;
  if (resetSequence) {
    sequenceIndex_ = 0;
    erroredIndices_.clear();
    sequenceStart_.reset();
  }
}

void ICMPPinger::stop(bool resetSequence) {
  halt(resetSequence);
  std::shared_ptr<net::EchoSocket> socket;
  {
    MutexLock lock(mutex_);
    socket = std::exchange(socket_, nullptr);
  }
  if (socket) socket->close();
}

}  // namespace vessora
