// libFuzzer entry: rule files as any caller of the helper may write them,
// read the way our pfctl reads them, and what it keeps printed and read
// back. A crash, a sanitizer report, a hang or a large allocation is a bug;
// refused files are expected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/pfctl/pf_parser.h"
#include "platform/pfctl/pf_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vessora::pf;
  auto rules = parseRules(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!rules) return 0;
  // A listing reads back to the same rules: what save and restore rely on.
  std::string listing;
  for (const std::string& line : printRules(*rules)) listing += line + "\n";
  auto again = parseRules(listing);
  if (!again || printRules(*again) != printRules(*rules)) std::abort();
  return 0;
}
