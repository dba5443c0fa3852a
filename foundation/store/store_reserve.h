#pragma once

#include <cstddef>
#include <filesystem>

namespace vessora {

// Room set aside beside the store, in a file of its own: made while the
// disk has room, and given back to the disk for the last save of a run that
// finds none, so that what the run held back can still be written.
class StoreReserve {
 public:
  // More than what the store holds back at most, with the pages its log
  // writes for it.
  static constexpr std::size_t bytes = 1 << 20;

  // Makes the reserve beside `storeFile`, or keeps the one there; false
  // when the disk has no room for it, and nothing is left behind then.
  static bool make(const std::filesystem::path& storeFile);
  // Gives the room back; false when there was none set aside.
  static bool release(const std::filesystem::path& storeFile);

  static std::filesystem::path fileFor(const std::filesystem::path& storeFile);
};

}  // namespace vessora
