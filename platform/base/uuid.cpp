#include "platform/base/uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vessora {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Bumped in every forked child, whose copy of a thread's block its parent
// may hand out too.
std::atomic<unsigned> forkGeneration = 0;

// The system's random bytes, drawn a block at a time for each thread: a
// server sweep makes a UUID for every host, and a system call for each 16
// bytes cost more than the rest of the UUID's use.
void drawRandom(std::uint8_t* out, std::size_t count) {
  struct Block {
    std::array<std::uint8_t, 512> bytes;
    std::size_t used = 512;
    unsigned generation = 0;
  };
  static const int registered = pthread_atfork(nullptr, nullptr, [] { ++forkGeneration; });
  static_cast<void>(registered);
  thread_local Block block;
  if (const unsigned generation = forkGeneration.load(std::memory_order_relaxed); block.generation != generation) {
    block.generation = generation;
    block.used = block.bytes.size();
  }
  while (count > 0) {
    if (block.used == block.bytes.size()) {
      std::size_t filled = 0;
      while (filled < block.bytes.size()) {
        const ssize_t n = getrandom(block.bytes.data() + filled, block.bytes.size() - filled, 0);
        if (n < 0) std::abort();  // no entropy source at all: nothing sensible to hand out
        filled += static_cast<std::size_t>(n);
      }
      block.used = 0;
    }
    const std::size_t taken = std::min(count, block.bytes.size() - block.used);
    std::memcpy(out, block.bytes.data() + block.used, taken);
    // Handed out once only.
    std::memset(block.bytes.data() + block.used, 0, taken);
    block.used += taken;
    out += taken;
    count -= taken;
  }
}

}  // namespace

UUID::UUID() : bytes_{} {
  drawRandom(bytes_.data(), bytes_.size());
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hexValue(text[i]);
    int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return UUID(bytes);
}

std::string UUID::string() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace vessora
