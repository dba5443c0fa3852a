#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vessora {

// English names of the countries the catalogue uses, by ISO code.
class CountryResolver {
 public:
  // Built once, on first use from any thread; in the table's own order.
  static const std::vector<std::pair<std::string, std::string>>& countries();
  // The code itself when the table lacks it; exact, case-sensitive match.
  static std::string name(const std::string& code);
  // The first code with that name ("GB" for "United Kingdom"); the name
  // itself when none has it.
  static std::string code(const std::string& name);
};

}  // namespace vessora
