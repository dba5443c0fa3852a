/*
 * Asks the kernel over a raw netlink socket whether the filter table exists, and collects the
 * comments on the rules of two of its chains. `readStatusChain` sends up to three requests over
 * one socket, one after the other, each with its own sequence number. `exchange` sends a request
 * and reads until its answer ends, while `listComments` picks the rule messages and has the
 * comment dug out of their user data. A missing table is an ordinary, empty reading; other
 * failures come back as a `ReadError`.
 */
#include "platform/pfctl/status_reader.h"

#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/pfctl/filter_state.h"

namespace vessora::pf {

namespace {

struct ReadError {
  std::string message;
  std::string description() const { return message; }
};

// The comment's tag in a rule's user data, as the nftables tools write it.
constexpr std::uint8_t kCommentTag = 0;

// One nf_tables message, built front to back: netlink header, family header, then attributes. Its
// total length is known only at the end, so `finished` has to come after the last `addText`.
class Request {
 public:
  Request(std::uint16_t type, std::uint16_t flags, std::uint32_t sequence) {
    nlmsghdr header{};
    // The subsystem sits in the high byte and the message type in the low one. Answers are laid
    // out the same way, which is why `listComments` masks the type with 0xff.
    header.nlmsg_type = static_cast<std::uint16_t>((NFNL_SUBSYS_NFTABLES << 8) | type);
    header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    header.nlmsg_seq = sequence;
    append(&header, sizeof header);
    nfgenmsg family{};
    family.nfgen_family = NFPROTO_INET;
    family.version = NFNETLINK_V0;
    append(&family, sizeof family);
  }

  void addText(std::uint16_t type, std::string_view text) {
    nlattr attribute{};
    attribute.nla_type = type;
    // The length counts the attribute header, the text and its terminator, but not the padding
    // added below. A text of 8 characters gives 4 + 8 + 1 = 13, while the buffer grows by 16.
    attribute.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + text.size() + 1);
    append(&attribute, sizeof attribute);
    append(text.data(), text.size());
    bytes_.push_back(0);
    bytes_.resize(NLA_ALIGN(bytes_.size()));
  }

  const std::vector<std::uint8_t>& finished() {
    const auto length = static_cast<std::uint32_t>(bytes_.size());
    // The length is the first field of the netlink header, so it goes over the first four bytes.
    std::memcpy(bytes_.data(), &length, sizeof length);
    return bytes_;
  }

 private:
  void append(const void* data, std::size_t size) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }

  std::vector<std::uint8_t> bytes_;
};

// The comment in a rule's user data: tag, length, then the text with its
// terminator.
std::optional<std::string> commentIn(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t tag = data[at];
    const std::uint8_t length = data[at + 1];
    // An entry that claims more bytes than are left ends the walk, so nothing is read past the
    // user data.
    if (at + 2 + length > size) break;
    if (tag == kCommentTag) {
      const auto* text = reinterpret_cast<const char*>(data + at + 2);
      // Stops at the terminator, or at the entry's length if there is none.
      return std::string(text, strnlen(text, length));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::string> ruleComment(const nlmsghdr* header) {
  const std::size_t start = NLMSG_LENGTH(sizeof(nfgenmsg));
  std::size_t at = NLMSG_ALIGN(start);
  while (at + NLA_HDRLEN <= header->nlmsg_len) {
    nlattr attribute;
    std::memcpy(&attribute, reinterpret_cast<const std::uint8_t*>(header) + at, sizeof attribute);
    // A length below the header size must end the loop: with zero, `at` would never move on.
    if (attribute.nla_len < NLA_HDRLEN || at + attribute.nla_len > header->nlmsg_len) break;
    // The mask removes the flag bits that share the type field.
    if ((attribute.nla_type & NLA_TYPE_MASK) == NFTA_RULE_USERDATA) {
      return commentIn(reinterpret_cast<const std::uint8_t*>(header) + at + NLA_HDRLEN,
                       attribute.nla_len - NLA_HDRLEN);
    }
    at += NLA_ALIGN(attribute.nla_len);
  }
  return std::nullopt;
}

// Sends one request and hands each answering message to `onMessage`, up to
// the acknowledgement or the end of the dump; the kernel's error number
// otherwise (0 for success).
template <typename OnMessage>
Result<int> exchange(int socket, Request request, std::uint32_t sequence, OnMessage onMessage) {
  const auto& bytes = request.finished();
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return ReadError{std::string("cannot ask the kernel: ") + std::strerror(errno)};
  }
  // Aligned because the answers are read in place through `nlmsghdr` pointers.
  alignas(nlmsghdr) std::array<std::uint8_t, 64 * 1024> buffer{};
  for (;;) {
    const auto received = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return ReadError{std::string("no answer from the kernel: ") + std::strerror(errno)};
    auto remaining = static_cast<unsigned int>(received);
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      // Skips messages that do not belong to this request, as all requests share one socket.
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type == NLMSG_DONE) return 0;
      if (header->nlmsg_type == NLMSG_ERROR) {
        nlmsgerr error{};
        std::memcpy(&error, NLMSG_DATA(header), sizeof error);
        // An acknowledgement is an error message with code 0. The kernel sends error numbers
        // negated, so -ENOENT becomes ENOENT here.
        return -error.error;
      }
      onMessage(header);
    }
  }
}

// The comments of a chain's rules, in the chain's order. A table without
// the chain answers the dump with nothing or with ENOENT, depending on the
// kernel.
template <typename OnComment>
Result<bool> listComments(int socket, const char* chain, std::uint32_t sequence, OnComment onComment) {
  Request rules(NFT_MSG_GETRULE, NLM_F_DUMP, sequence);
  rules.addText(NFTA_RULE_TABLE, kTableName);
  rules.addText(NFTA_RULE_CHAIN, chain);
  auto listed = exchange(socket, std::move(rules), sequence, [&](const nlmsghdr* header) {
    if ((header->nlmsg_type & 0xff) != NFT_MSG_NEWRULE) return;
    // A rule without a comment is passed over, so a comment's position in the result need not be
    // its rule's position in the chain.
    if (auto comment = ruleComment(header)) onComment(*std::move(comment));
  });
  if (!listed) return listed.error();
  if (*listed != 0 && *listed != ENOENT) {
    return ReadError{std::string("cannot read the filter: ") + std::strerror(*listed)};
  }
  return true;
}

}  // namespace

Result<StatusReading> readStatusChain(bool withRules) {
  Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
  if (!socket.valid()) return ReadError{std::string("cannot reach the filter: ") + std::strerror(errno)};
  StatusReading reading;
  // The acknowledgement is asked for because a plain request has no end-of-dump message; without
  // it `exchange` would go on waiting after the table's description.
  Request table(NFT_MSG_GETTABLE, NLM_F_ACK, 1);
  table.addText(NFTA_TABLE_NAME, kTableName);
  auto found = exchange(socket.get(), std::move(table), 1, [](const nlmsghdr*) {});
  if (!found) return found.error();
  if (*found == ENOENT) return reading;
  if (*found != 0) return ReadError{std::string("cannot read the filter: ") + std::strerror(*found)};
  reading.tableExists = true;
  auto status = listComments(socket.get(), "pf_status", 2, [&](std::string comment) {
    // Keeps the first comment and ignores later ones.
    if (!reading.comment) reading.comment = std::move(comment);
  });
  if (!status) return status.error();
  // Without a status comment the rules chain is not read, even when the caller asked for it.
  if (!withRules || !reading.comment) return reading;
  auto rules = listComments(socket.get(), "pf_state", 3,
                            [&](std::string comment) { reading.ruleComments.push_back(std::move(comment)); });
  if (!rules) return rules.error();
  return reading;
}

}  // namespace vessora::pf
