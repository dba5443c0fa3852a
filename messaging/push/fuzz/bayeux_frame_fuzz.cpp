// Feeds arbitrary frames to a Bayeux client whose session is up, the way
// its socket hands them over: as text or binary frames on the main queue.
// The first byte picks the frame kind and whether the subscription has been
// confirmed. Any crash, leak or sanitizer report is a bug; dropped frames
// are expected. A data frame read in one pass must come out as the general
// reading has it, or not at all.
#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/push/bayeux_client.h"
#include "messaging/push/data_frame_reader.h"
#include "messaging/push/fake_web_socket.h"
#include "platform/dispatch/main_run_loop.h"

namespace {

using namespace vessora;
using Kind = net::WebSocketEvent::Kind;

class Output final : public BayeuxClientOutput {
 public:
  void didReceive(std::vector<VessoraNotification> messages) override { received += messages.size(); }
  std::size_t received = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  testing::FakeWebSockets sockets;
  auto output = std::make_shared<Output>();
  auto client = BayeuxClient::make("wss://push.test/faye", {"jo", "token"}, "/private", output, true,
                                   sockets.factory());
  client->connect();
  sockets.last().send(Kind::opened);
  dispatch::MainRunLoop::runUntilIdle();
  sockets.last().sendText(
      R"([{"channel":"/meta/handshake","successful":true,"version":"1.0","supportedConnectionTypes":["websocket"],"clientId":"c1"}])");
  dispatch::MainRunLoop::runUntilIdle();
  if (data[0] & 2) {
    sockets.last().sendText(R"([{"clientId":"c1","channel":"/meta/subscribe","successful":true,"subscription":"/private"}])");
  }

  net::WebSocketEvent frame{(data[0] & 1) ? Kind::binary : Kind::text};
  frame.payload.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (auto quick = readDataFrame(frame.payload, "/private")) {
    const auto inner = std::string_view(frame.payload).substr(1, frame.payload.size() - 2);
    auto general = coding::decodeJSON<VessoraNotification>(inner);
    if (!general || general->channel != "/private" || *general != *quick) __builtin_trap();
  }
  sockets.last().send(frame);
  dispatch::MainRunLoop::runUntilIdle();
  // Whatever came in, the client still knows only the channels it uses.
  if (client->channelCount() > 3) __builtin_trap();
  return 0;
}
