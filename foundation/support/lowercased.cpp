/*
 * Lowers text byte by byte; the unsigned cast keeps bytes above 0x7F valid for std::tolower.
 */
#include "foundation/support/lowercased.h"

#include <cctype>

namespace vessora {

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace vessora
