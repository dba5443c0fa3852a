#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/coding/json_tree.h"

namespace vessora::coding {

// What the event handler of a reader that fills its records straight from
// a JSON lexer keeps of the way it has come: the values and open containers,
// counted against the general reading's limits (past them the handler stops
// and leaves the text to the general reading, which refuses it), and how
// deep it is inside a value it passes over.
class LexerWalk {
 public:
  explicit LexerWalk(const JSONLimits& limits = {}) : limits_(limits) {}

  // One more value; false past the limit.
  bool count() { return ++values_ <= limits_.values; }
  // One more container, itself a value; false past either limit.
  bool open() {
    if (!count() || open_ >= limits_.depth) return false;
    ++open_;
    return true;
  }
  void close() { --open_; }

  bool skipping() const { return skipping_ > 0; }
  // The container just opened is passed over whole. True, for a handler to
  // return.
  bool skip() {
    skipping_ = 1;
    return true;
  }
  // A container opens inside the one passed over.
  void enterSkipped() { ++skipping_; }
  // One ends inside it; true when it was the one passed over itself.
  bool leaveSkipped() { return --skipping_ == 0; }

  const JSONLimits& limits() const { return limits_; }

 private:
  const JSONLimits limits_;
  std::size_t values_ = 0;
  std::size_t open_ = 0;
  int skipping_ = 0;
};

// Where `key` stands among `keys`, or `other`. Length and first letter tell
// the keys apart but for one comparison.
template <std::size_t N>
unsigned keyIndex(const std::array<std::string_view, N>& keys, std::string_view key, unsigned other) {
  if (key.empty()) return other;
  for (unsigned i = 0; i < N; ++i) {
    if (keys[i].size() == key.size() && keys[i][0] == key[0] && keys[i] == key) return i;
  }
  return other;
}

}  // namespace vessora::coding
