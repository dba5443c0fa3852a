#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/base/result.h"

namespace vessora::update {

// The bytes of a downloaded archive, copied once into memory of this process
// alone and sealed against any further change. The signature is checked and
// the archive unpacked from this one copy, so a file swapped, relinked or
// rewritten in the staging folder after the copy cannot be what is unpacked.
class SealedArchive {
 public:
  // Copies `file` (not followed when it is a link), which must be a regular
  // file of exactly `length` bytes.
  static Result<SealedArchive> copyOf(const std::filesystem::path& file, std::uint64_t length);
  // Copies what a descriptor another process handed over holds: a regular
  // file or memory that is sealed against writing, growing and shrinking,
  // of at most `maximum` bytes, read from its start whatever its offset.
  static Result<SealedArchive> copyOfSealed(int descriptor, std::uint64_t maximum);

  // The sealed copy, to hand to another process (as its standard input);
  // it stays open, and closed on exec, while this archive lives.
  int descriptor() const;

  const unsigned char* data() const;
  std::size_t size() const;

 private:
  struct Memory;
  static Result<SealedArchive> copyFrom(int source, std::uint64_t length);
  explicit SealedArchive(std::shared_ptr<const Memory> memory) : memory_(std::move(memory)) {}
  std::shared_ptr<const Memory> memory_;
};

}  // namespace vessora::update
