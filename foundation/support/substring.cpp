#include "foundation/support/substring.h"

#include <algorithm>
#include <vector>

#include "foundation/support/utf8.h"

namespace vessora {

std::optional<std::string> substring(std::string_view text, TextRange range) {
  // Byte offset of every character, and of the end. A byte that does not
  // start well-formed UTF-8 counts as one character of its own.
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at < text.size(); at += std::max<std::size_t>(1, utf8SequenceLength(text, at))) {
    offsets.push_back(at);
  }
  const auto count = static_cast<std::int64_t>(offsets.size());
  offsets.push_back(text.size());

  const std::int64_t start = std::max<std::int64_t>(range.location, 0);
  std::int64_t stop = 0;
  if (__builtin_add_overflow(range.location, range.length, &stop)) stop = range.length > 0 ? count : 0;
  const std::int64_t end = std::min(stop, count);
  if (end - start < 1) return std::nullopt;
  const auto from = offsets[static_cast<std::size_t>(start)];
  return std::string(text.substr(from, offsets[static_cast<std::size_t>(end)] - from));
}

}  // namespace vessora
