#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::pf {

// Our nftables table; nothing else on the system is ever changed.
inline constexpr std::string_view kTableName = "vessora_pf";

// The filter as the tool presents it: enabled or not, and the loaded rules
// as their printed lines. It lives in the kernel, inside our table, so it
// is per network namespace, survives any crash of a caller and is gone
// with a reboot exactly like the filter itself.
struct FilterState {
  bool enabled = false;
  std::int64_t enabledSince = 0;  // seconds since the epoch
  std::optional<std::vector<std::string>> rules;

  bool filtering() const { return enabled && rules.has_value(); }
  friend bool operator==(const FilterState&, const FilterState&) = default;
};

struct StateError {
  std::string message;
  std::string description() const { return message; }
};

// The state kept in a JSON listing of our table; the default state when
// the listing has no table of ours.
Result<FilterState> stateFromListing(std::string_view json);

// The comment of the status rule that carries the enabled flag.
std::string statusComment(const FilterState& state);
// The state such a comment tells (the rules, when loaded, not listed);
// none for any other text.
std::optional<FilterState> stateFromStatus(const std::string& comment);
// The state told by the status comment and the rules chain's comments.
Result<FilterState> stateFromComments(const std::string& status, const std::vector<std::string>& ruleComments);

}  // namespace vessora::pf
