#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessora {

// A random (version 4) UUID. Its text is the standard 36-character form with
// upper-case hexadecimal digits.
class UUID {
 public:
  UUID();  // a fresh random one
  explicit UUID(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}

  static std::optional<UUID> parse(std::string_view text);

  std::string string() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_;
};

}  // namespace vessora
