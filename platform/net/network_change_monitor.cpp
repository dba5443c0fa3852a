/*
 * Listens for the kernel's routing notices and turns them into calls of a callback on a dedicated
 * thread. The socket is bound before the thread starts, so changes in between wait in its queue.
 * The thread sleeps in poll on that socket and on an eventfd; after a notice it drains the socket,
 * then calls back at most once. Destruction signals the eventfd and joins, so the descriptors and
 * the callback outlive the loop.
 */
#include "platform/net/network_change_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>

namespace vessora::net {
namespace {

// Whether a batch of routing notices adds anything; removals alone do not
// bring a network back.
bool gainsSomething(const std::uint8_t* bytes, std::size_t length) {
  auto remaining = static_cast<unsigned int>(length);
  // One read can hold several messages; NLMSG_NEXT lowers `remaining` as it steps, and NLMSG_OK
  // ends the walk when no whole message is left.
  for (auto* header = reinterpret_cast<const nlmsghdr*>(bytes); NLMSG_OK(header, remaining);
       header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_NEWROUTE) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<NetworkChangeMonitor> NetworkChangeMonitor::start(std::function<void()> gained) {
  Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!socket.valid()) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return nullptr;
  std::unique_ptr<NetworkChangeMonitor> monitor(
      new NetworkChangeMonitor(std::move(socket), std::move(wake), std::move(gained)));
  monitor->thread_ = std::thread([raw = monitor.get()] { raw->run(); });
  return monitor;
}

NetworkChangeMonitor::NetworkChangeMonitor(Descriptor socket, Descriptor wake, std::function<void()> gained)
    : socket_(std::move(socket)), wake_(std::move(wake)), gained_(std::move(gained)) {}

NetworkChangeMonitor::~NetworkChangeMonitor() {
  const std::uint64_t one = 1;
  // The loop never reads this counter, so the eventfd stays readable and a stop signalled during a
  // callback is still seen at the next poll.
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void NetworkChangeMonitor::run() {
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    std::array<pollfd, 2> watched{{{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    bool gained = false;
    // Drain what has queued, so a burst of notices makes one call.
    for (;;) {
      const auto received = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
      if (received > 0) {
        // Once something was gained, later notices are read but no longer parsed.
        gained = gained || gainsSomething(buffer.data(), static_cast<std::size_t>(received));
        continue;
      }
      // An overrun lost notices; something may have been gained among them.
      if (received < 0 && errno == ENOBUFS) {
        gained = true;
        continue;
      }
      if (received < 0 && errno == EINTR) continue;
      // The socket is non-blocking, so an empty queue ends the drain here with an error instead of
      // waiting.
      break;
    }
    // Runs on the monitor's thread, so the callback must not destroy the monitor: the destructor
    // would join its own thread.
    if (gained) gained_();
  }
}

}  // namespace vessora::net
