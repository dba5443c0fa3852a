#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/net/echo_socket.h"
#include "servers/icmp/icmp_packet.h"
#include "servers/icmp/icmp_pinger.h"

namespace vessora::test {

// Records what is sent; answers as the test says: an echo reply handed to
// the main queue, or to `handReply` when set (one whose checksum field is
// zero, if asked), or nothing, or a send failure, or a send that runs out
// of time.
struct FakeEchoNetwork : std::enable_shared_from_this<FakeEchoNetwork> {
  enum class Behaviour { silent, echo, echoWithZeroChecksum, failSend, timeOutSend };

  std::mutex mutex;
  Behaviour behaviour = Behaviour::silent;
  // Set to stand for a datagram socket, whose identifier the kernel picks.
  std::optional<std::uint16_t> kernelIdentifier;
  int opened = 0;
  std::vector<std::vector<std::uint8_t>> sent;
  net::DatagramReceiver receiver;
  // Runs inside every send, for what happens while a send blocks.
  std::function<void()> duringSend;
  // Takes the replies instead of the main queue, as a thread that reads
  // sockets would.
  std::function<void(net::DatagramReceiver, std::vector<std::uint8_t>)> handReply;

  struct Socket final : net::EchoSocket {
    std::shared_ptr<FakeEchoNetwork> network;
    net::DatagramReceiver receive;
    std::uint16_t echoIdentifier = 0;
    SendResult send(std::span<const std::uint8_t> message, const sockaddr_in&, dispatch::Duration) override {
      Behaviour behaviour;
      {
        std::lock_guard lock(network->mutex);
        network->sent.emplace_back(message.begin(), message.end());
        behaviour = network->behaviour;
      }
      if (network->duringSend) network->duringSend();
      if (behaviour == Behaviour::failSend) return SendResult::error;
      if (behaviour == Behaviour::timeOutSend) return SendResult::timeout;
      if (behaviour == Behaviour::echo || behaviour == Behaviour::echoWithZeroChecksum) {
        auto datagram = behaviour == Behaviour::echo ? replyTo(message) : replyWithZeroChecksum(message);
        if (network->handReply) {
          network->handReply(receive, std::move(datagram));
        } else {
          dispatch::Queue::main().async([receive = receive, datagram = std::move(datagram)] { receive(datagram); });
        }
      }
      return SendResult::success;
    }
    std::uint16_t identifier() const override { return echoIdentifier; }
    void close() override {}
  };

  ICMPPinger::SocketOpener opener() {
    auto self = shared_from_this();
    return [self](const net::EchoSocketOptions& options, net::DatagramReceiver receive)
               -> Result<std::shared_ptr<net::EchoSocket>> {
      auto socket = std::make_shared<Socket>();
      socket->network = self;
      socket->receive = receive;
      std::lock_guard lock(self->mutex);
      socket->echoIdentifier = self->kernelIdentifier.value_or(options.identifier);
      ++self->opened;
      self->receiver = std::move(receive);
      return std::shared_ptr<net::EchoSocket>(socket);
    };
  }

  std::size_t sentCount() {
    std::lock_guard lock(mutex);
    return sent.size();
  }

  // The reply a host gives to `request`, inside a 20-byte IPv4 header.
  static std::vector<std::uint8_t> replyTo(std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> message(request.begin(), request.end());
    ICMPHeader header;
    std::memcpy(&header, message.data(), sizeof header);
    header.type = 0;
    // Where the sum leaves nothing to complement, a host sends zero.
    const auto checksum = icmpChecksum(header, std::span(message).subspan(sizeof header));
    header.checksum = checksum ? *checksum : 0;
    std::memcpy(message.data(), &header, sizeof header);
    std::vector<std::uint8_t> datagram(20 + message.size(), 0);
    datagram[0] = 0x45;
    datagram[9] = 1;
    std::copy(message.begin(), message.end(), datagram.begin() + 20);
    return datagram;
  }

  // A reply to `request` whose checksum field is zero, as one reply in
  // 65,535 has: two bytes after the request's data bring its sum to all
  // ones. The checksum of the reply with those bytes zero is the word that
  // does it.
  static std::vector<std::uint8_t> replyWithZeroChecksum(std::span<const std::uint8_t> request) {
    std::vector<std::uint8_t> padded(request.begin(), request.end());
    padded.resize(padded.size() + 2, 0);
    auto datagram = replyTo(padded);
    std::memcpy(&datagram[datagram.size() - 2], &datagram[20 + 2], 2);
    std::memset(&datagram[20 + 2], 0, 2);
    return datagram;
  }
};

}  // namespace vessora::test
