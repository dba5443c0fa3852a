/*
 * Checks a host name's form label by label, without looking it up.
 */
#include "intercomm/host_names.h"

#include <algorithm>
#include <cctype>

namespace vessora::intercomm {

bool isHostName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  // `<=` admits one more pass after a final dot: "a.." loses one dot above, then ends in an empty
  // label and is refused.
  while (start <= text.size()) {
    auto end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view label = text.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; })) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace vessora::intercomm
