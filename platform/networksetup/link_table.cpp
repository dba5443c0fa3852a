/*
 * Asks the kernel for its network links with one netlink dump and turns each answer into a name,
 * hardware type and kind. `readLinks` sends the request and reads until the end marker,
 * `linkFacts` walks the attributes of one message, and `linkKind` those nested in its link info. A
 * partial list is not returned: a failure before the end marker gives none.
 */
#include "platform/networksetup/link_table.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/base/descriptor.h"

namespace vessora::netsetup {
namespace {

std::string attributeText(const rtattr* attribute) {
  std::string_view text(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
  // The payload counts the terminating zero: five bytes for "eth0" give four characters. Without a
  // zero the whole payload is kept.
  return std::string(text.substr(0, text.find('\0')));
}

std::string linkKind(const rtattr* linkInfo) {
  // Signed, because RTA_NEXT subtracts the padded length: a last attribute of 7 bytes with 7 left
  // takes this to -1, which RTA_OK must see as the end.
  auto remaining = static_cast<int>(RTA_PAYLOAD(linkInfo));
  for (auto* nested = static_cast<const rtattr*>(RTA_DATA(linkInfo)); RTA_OK(nested, remaining);
       nested = RTA_NEXT(nested, remaining)) {
    if (nested->rta_type == IFLA_INFO_KIND) return attributeText(nested);
  }
  return "";
}

LinkFacts linkFacts(const nlmsghdr* header) {
  const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
  LinkFacts facts;
  facts.type = link->ifi_type;
  auto remaining = static_cast<int>(IFLA_PAYLOAD(header));
  for (auto* attribute = IFLA_RTA(link); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    if (attribute->rta_type == IFLA_IFNAME) facts.name = attributeText(attribute);
    if (attribute->rta_type == IFLA_LINKINFO) facts.kind = linkKind(attribute);
  }
  return facts;
}

}  // namespace

std::optional<std::vector<LinkFacts>> readLinks() {
  Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket.valid()) return std::nullopt;
  struct {
    nlmsghdr header;
    ifinfomsg link;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.link);
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.link.ifi_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return std::nullopt;
  }
  std::vector<LinkFacts> links;
  // A link with all its attributes takes a few kilobytes; the kernel fills
  // each read with whole messages up to the buffer's size.
  alignas(nlmsghdr) std::array<std::uint8_t, 32 * 1024> buffer{};
  for (;;) {
    const auto received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    // Links collected from earlier reads are dropped here, so a caller cannot mistake them for the
    // full list.
    if (received <= 0) return std::nullopt;
    auto remaining = static_cast<unsigned int>(received);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      // Messages with another sequence number do not answer this request.
      if (header->nlmsg_seq != request.header.nlmsg_seq) continue;
      // A dump may span several reads, so running out of buffer only leads to the next `recv`;
      // this marker ends it.
      if (header->nlmsg_type == NLMSG_DONE) return links;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (header->nlmsg_type == RTM_NEWLINK) links.push_back(linkFacts(header));
    }
  }
}

}  // namespace vessora::netsetup
