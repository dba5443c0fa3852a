// Feeds arbitrary bytes to the frame reader and the message decoder the way
// a connection's reader does, in chunks cut at a fuzzer-chosen size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ipc/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  vessora::ipc::FrameReader reader;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < chunk ? bytes.size() : chunk;
    reader.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    for (;;) {
      auto next = reader.next();
      if (!next) return 0;
      if (!next.value()) break;
      auto message = vessora::ipc::decodeMessage(*next.value());
      // Whatever decodes must encode again and decode to the same message.
      if (message) {
        auto again = vessora::ipc::decodeMessage(vessora::ipc::encodeMessage(*message));
        if (!again || again->arguments != message->arguments || again->selector != message->selector) __builtin_trap();
      }
    }
  }
  return 0;
}
