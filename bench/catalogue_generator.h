/*
 * Builds synthetic JSON text for timing a catalogue reader. Each server's fields come from its
 * index alone, with no randomness, so the same arguments give the same bytes on every run. The
 * servers are gathered in one array, which is then moved into the answer beside a fixed location
 * block and serialised.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace vessora::bench {

// A catalogue answer of `count` servers in the API's record shape, spread
// over `places` distinct places (a country and a city) in turn: 40
// countries, each with places / 40 cities. Three protocols apiece; most
// servers in one plan group and every fifth in two.
inline std::string generatedCatalogue(int count, int places = 200) {
  static const char* const groups[] = {"premium", "freemium", "overquota"};
  // Zero or a negative number becomes 1, since the loop takes `i % places`.
  places = std::max(1, places);
  // An explicit array, so a count of zero still gives `[]` and not null.
  nlohmann::json servers = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    // With 200 places, server 245 gets place 45: country 5 ("AF"), city 1, hence "City5-1".
    const int place = i % places;
    const int country = place % 40;
    const int city = place / 40;
    nlohmann::json protocols = nlohmann::json::array();
    for (int p = 0; p < 3; ++p) {
      protocols.push_back({{"id", p},
                           {"name", p == 2 ? "IKEv2" : "OpenVPN"},
                           {"cipher", "AES-256-GCM"},
                           {"port", 1194 + p},
                           {"capacity", 100},
                           {"protocol", p == 0 ? "UDP" : "TCP"},
                           {"scramble_enabled", p == 1},
                           {"scramble_word", p == 1 ? "shuffle" : ""}});
    }
    // The braces make a one-element array, which `push_back` needs; a bare string would make it
    // throw.
    nlohmann::json serverGroups = {groups[i % 3]};
    // The next group in turn never repeats the first: server 5 gets "overquota", then "premium".
    if (i % 5 == 0) serverGroups.push_back(groups[(i + 1) % 3]);
    // The index is spread over three octets, so server 70000 has 10.1.17.112.
    servers.push_back({{"id", "srv-" + std::to_string(i)},
                       {"city", "City" + std::to_string(country) + "-" + std::to_string(city)},
                       {"country", std::string{static_cast<char>('A' + country / 26), static_cast<char>('A' + country % 26)}},
                       {"icon", "flag.png"},
                       {"ip_address", "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
                                          std::to_string(i % 256)},
                       {"maintenance", false},
                       {"name", "node-" + std::to_string(i)},
                       {"pop", "pop" + std::to_string(country)},
                       {"capacity", (i * 37) % 100},
                       {"scheduled_maintenance", 0},
                       {"latitude", -60.0 + country * 3.0 + (city % 50) * 0.1},
                       {"longitude", -170.0 + country * 8.5 + (city % 50) * 0.2},
                       {"protocols", std::move(protocols)},
                       {"groups", std::move(serverGroups)}});
  }
  return nlohmann::json{{"servers", std::move(servers)},
                        {"geodata", {{"ip", "192.0.2.1"}, {"latitude", "48.85"}, {"longitude", "2.35"},
                                     {"city", "Paris"}, {"country", "FR"}}}}
      .dump();
}

}  // namespace vessora::bench
