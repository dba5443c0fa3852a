// A stand-in for the application (and for hostile code running as its
// user), speaking the helpers' wire format on a raw socket so that it can
// also do what the real client never does. Every line it prints is one of
//   refused            the helper closed the link before accepting it
//   frame <json>       a message the helper sent
//   done               every call was answered
//   closed             the helper closed the link with calls unanswered
//   flooded ...        the flood is written and none of its replies read
//   reaping            the program run after connecting has started
// Modes:
//   call <socket> <message>...     sends each call, waiting for its reply
//   flood <socket> <message> <n> <links>
//                                  opens <links> links and sends <n> copies
//                                  on each, never reading, then waits
//   connect-then-exec <socket> <program> <message>...
//                                  connects, then runs <program> in its own
//                                  place while a forked child keeps the link
//                                  and sends the calls
//   reap                           waits for the children it inherited
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipc/wire.h"

namespace {

using vessora::ipc::FrameReader;
using vessora::ipc::Message;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads frames until `until` accepts one; false when the link closes first.
template <typename Until>
bool readFrames(int fd, FrameReader& reader, Until until) {
  for (;;) {
    for (auto next = reader.next(); next && *next; next = reader.next()) {
      auto message = vessora::ipc::decodeMessage(**next);
      if (!message) return false;
      if (message->kind != Message::Kind::accept) say("frame " + **next);
      if (until(*message)) return true;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

bool awaitAccept(int fd, FrameReader& reader) {
  if (readFrames(fd, reader, [](const Message& m) { return m.kind == Message::Kind::accept; })) return true;
  say("refused");
  return false;
}

int call(int fd, const std::vector<std::string>& messages) {
  FrameReader reader;
  if (!awaitAccept(fd, reader)) return 2;
  for (const std::string& text : messages) {
    auto message = vessora::ipc::decodeMessage(text);
    auto frame = vessora::ipc::frame(text);
    if (!message || !frame || !writeAll(fd, *frame)) return say("closed"), 3;
    const auto id = message->id;
    auto answered = [id](const Message& m) {
      return (m.kind == Message::Kind::reply || m.kind == Message::Kind::failure) && m.id == id;
    };
    if (!readFrames(fd, reader, answered)) return say("closed"), 3;
  }
  say("done");
  return 0;
}

// Writes all of `bytes` unless the helper neither reads nor closes for a
// while: then it has stopped taking calls from this link, which is all a
// flood can achieve.
bool writeOrGiveUp(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, 2000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

int flood(const std::string& socket, const std::string& text, long count, long links) {
  auto decoded = vessora::ipc::decodeMessage(text);
  if (!decoded) return 1;
  Message message = *decoded;
  std::vector<int> open;
  long refused = 0;
  for (long i = 0; i < links; ++i) {
    const int fd = connectTo(socket);
    FrameReader reader;
    if (fd < 0 || !readFrames(fd, reader, [](const Message& m) { return m.kind == Message::Kind::accept; })) {
      ++refused;
      continue;
    }
    open.push_back(fd);
  }
  for (const int fd : open) {
    for (long sent = 0; sent < count; ++sent) {
      message.id = static_cast<std::uint64_t>(sent + 1);
      auto frame = vessora::ipc::frame(vessora::ipc::encodeMessage(message));
      if (!frame || !writeOrGiveUp(fd, *frame)) break;
    }
  }
  // The links stay open, their replies unread, until this process ends.
  say("flooded " + std::to_string(open.size()) + " links, " + std::to_string(refused) + " refused");
  ::pause();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // However a test goes, no stand-in outlives it for long, nor a child of
  // one that holds its output open.
  ::alarm(60);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "reap") {
    say("reaping");
    while (::wait(nullptr) > 0) {
    }
    return 0;
  }
  if (args.size() < 3) return 1;
  if (args[0] == "flood" && args.size() == 5) return flood(args[1], args[2], std::stol(args[3]), std::stol(args[4]));
  const int fd = connectTo(args[1]);
  if (fd < 0) {
    say("refused");
    return 2;
  }
  if (args[0] == "call") return call(fd, {args.begin() + 2, args.end()});
  if (args[0] == "connect-then-exec" && args.size() >= 4) {
    if (::fork() == 0) return call(fd, {args.begin() + 3, args.end()});
    // The link stays open in the program that replaces this one.
    ::execl(args[2].c_str(), args[2].c_str(), "reap", nullptr);
    return 1;
  }
  return 1;
}
