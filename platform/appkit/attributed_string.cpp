/*
 * Walks the runs on each call, either joining their text or adding up its size in bytes.
 */
#include "platform/appkit/attributed_string.h"

namespace vessora::appkit {

std::string AttributedString::string() const {
  std::string all;
  for (const auto& run : runs) all += run.text;
  return all;
}

size_t AttributedString::length() const {
  size_t total = 0;
  for (const auto& run : runs) total += run.text.size();
  return total;
}

}  // namespace vessora::appkit
