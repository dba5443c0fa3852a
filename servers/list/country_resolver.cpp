/*
 * Translates between country codes and English names through one constant table held in memory.
 * Both lookups scan that table from the front and return the first exact match, or their own
 * argument when nothing matches. Neither reports failure, so a caller sees an unlisted value come
 * back unchanged.
 */
#include "servers/list/country_resolver.h"

#include <algorithm>

namespace vessora {

const std::vector<std::pair<std::string, std::string>>& CountryResolver::countries() {
  // Initialised under the language's guard for local statics, then only read, so concurrent
  // lookups need no lock. The entries are not strictly sorted (AT stands before AR), so a binary
  // search would miss some. "United Kingdom" appears twice, under GB and UK; GB must stay ahead of
  // UK because the reverse lookup takes the first.
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"AD", "Andorra"}, {"AE", "United Arab Emirates"}, {"AF", "Afghanistan"}, {"AL", "Albania"},
      {"AM", "Armenia"}, {"AT", "Austria"}, {"AR", "Argentina"}, {"AU", "Australia"}, {"AZ", "Azerbaijan"},
      {"BA", "Bosnia and Herzegovina"}, {"BD", "Bangladesh"}, {"BE", "Belgium"}, {"BG", "Bulgaria"},
      {"BN", "Brunei"}, {"BO", "Bolivia"}, {"BR", "Brazil"}, {"BS", "The Bahamas"}, {"BT", "Bhutan"},
      {"BY", "Belarus"}, {"BZ", "Belize"}, {"CA", "Canada"}, {"CH", "Switzerland"}, {"CL", "Chilie"},
      {"CO", "Colombia"}, {"CR", "Costa-Rica"}, {"CY", "Cyprus"}, {"CZ", "Czechia"}, {"DE", "Germany"},
      {"DK", "Denmark"}, {"DZ", "Algeria"}, {"EC", "Ecuador"}, {"EE", "Estonia"}, {"EG", "Egypt"},
      {"ES", "Spain"}, {"ET", "Ethiopia"}, {"FI", "Finland"}, {"FR", "France"}, {"GB", "United Kingdom"},
      {"GD", "Grenada"}, {"GE", "Georgia"}, {"GR", "Greece"}, {"GT", "Guatemala"}, {"HK", "Hong Kong"},
      {"HR", "Croatia"}, {"HT", "Haiti"}, {"HU", "Hungary"}, {"ID", "Indonesia"}, {"IE", "Ireland"},
      {"IL", "Israel"}, {"IM", "Isle of Man"}, {"IN", "India"}, {"IS", "Iceland"}, {"IT", "Italy"},
      {"JM", "Jamaica"}, {"JP", "Japan"}, {"KE", "Kenya"}, {"KG", "Kyrgyzstan"}, {"KH", "Cambodia"},
      {"KR", "South Korea"}, {"KW", "Kuwait"}, {"KZ", "Kazakhstan"}, {"LA", "Laos"}, {"LI", "Liechtenstein"},
      {"LK", "Sri Lanka"}, {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"LV", "Latvia"}, {"MC", "Monaco"},
      {"MD", "Moldova"}, {"ME", "Montenegro"}, {"MK", "North Macedonia"}, {"MM", "Myanmar"}, {"MN", "Mongolia"},
      {"MO", "Macau"}, {"MT", "Malta"}, {"MX", "Mexico"}, {"MY", "Malaysia"}, {"NG", "Nigeria"},
      {"NL", "Netherlands"}, {"NO", "Norway"}, {"NP", "Nepal"}, {"NZ", "New Zealand"}, {"PA", "Panama"},
      {"PE", "Peru"}, {"PG", "Papua New Guinea"}, {"PH", "Philippines"}, {"PK", "Pakistan"}, {"PL", "Poland"},
      {"PT", "Portugal"}, {"QA", "Qatar"}, {"RO", "Romania"}, {"RS", "Serbia"}, {"RU", "Russia"},
      {"SE", "Sweden"}, {"SG", "Singapore"}, {"SI", "Slovenia"}, {"SK", "Slovakia"}, {"SV", "El Salvador"},
      {"TH", "Thailand"}, {"TJ", "Tajikistan"}, {"TM", "Turkmenistan"}, {"TR", "Turkey"},
      {"TT", "Trinidad and Tobago"}, {"TW", "Taiwan"}, {"UA", "Ukraine"}, {"UK", "United Kingdom"},
      {"US", "United States"}, {"UY", "Uruguay"}, {"UZ", "Uzbekistan"}, {"VE", "Venezuela"}, {"VN", "Vietnam"},
      {"ZA", "South Africa"},
  };
  // The reference stays valid until the static is destroyed at program exit, so callers can
  // iterate without copying.
  return table;
}

std::string CountryResolver::name(const std::string& code) {
  const auto& table = countries();
  // A linear scan over both halves of the pair's first member; "gb" finds nothing, since the
  // comparison is byte for byte.
  auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == code; });
  return found != table.end() ? found->second : code;
}

std::string CountryResolver::code(const std::string& name) {
  const auto& table = countries();
  // Stops at the earliest entry, so the two lookups are not inverses for every code: UK gives
  // "United Kingdom", which gives back GB.
  auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.second == name; });
  return found != table.end() ? found->first : name;
}

}  // namespace vessora
