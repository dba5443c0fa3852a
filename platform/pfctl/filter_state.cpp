/*
 * Turns the filter's state into rule comments and back. statusComment() writes the text that
 * stateFromStatus() parses, so the two formats must change together. stateFromListing() finds
 * these comments in an nftables JSON listing, while stateFromComments() takes them already
 * extracted.
 */
#include "platform/pfctl/filter_state.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace vessora::pf {

namespace {
constexpr std::string_view kStatusPrefix = "status ";
constexpr std::string_view kRulePrefix = "rule ";
}  // namespace

// For example "status enabled 1700000000 loaded".
std::string statusComment(const FilterState& state) {
  return std::string(kStatusPrefix) + (state.enabled ? "enabled " : "disabled ") + std::to_string(state.enabledSince) +
         (state.rules ? " loaded" : " empty");
}

std::optional<FilterState> stateFromStatus(const std::string& comment) {
  if (!comment.starts_with(kStatusPrefix)) return std::nullopt;
  char enabled[16] = {};
  char loaded[16] = {};
  long long since = 0;
  // The width 15 leaves room for the terminator in the 16-byte buffers. All three fields must be
  // read or the text is refused.
  if (std::sscanf(comment.c_str() + kStatusPrefix.size(), "%15s %lld %15s", enabled, &since, loaded) != 3) {
    return std::nullopt;
  }
  FilterState state;
  state.enabled = std::string_view(enabled) == "enabled";
  state.enabledSince = since;
  // An empty list marks rules as loaded but not yet listed; callers fill it in.
  if (std::string_view(loaded) == "loaded") state.rules.emplace();
  return state;
}

Result<FilterState> stateFromComments(const std::string& status, const std::vector<std::string>& ruleComments) {
  auto state = stateFromStatus(status);
  if (!state) return StateError{"unreadable filter status \"" + status + "\""};
  if (!state->rules) return *state;
  for (const std::string& comment : ruleComments) {
    if (comment.starts_with(kRulePrefix)) state->rules->push_back(comment.substr(kRulePrefix.size()));
  }
  return *state;
}

Result<FilterState> stateFromListing(std::string_view json) {
  // With exceptions off, bad JSON gives a discarded value, which fails the is_object() test below.
  const auto listing = nlohmann::json::parse(json, nullptr, false);
  if (!listing.is_object() || !listing.contains("nftables") || !listing["nftables"].is_array()) {
    return StateError{"unreadable listing of the filter"};
  }
  FilterState state;
  bool sawStatus = false;
  std::vector<std::string> lines;
  for (const auto& item : listing["nftables"]) {
    if (!item.contains("rule")) continue;
    const auto& rule = item["rule"];
    const std::string chain = rule.value("chain", "");
    if (rule.value("table", "") != kTableName || (chain != "pf_state" && chain != "pf_status")) continue;
    const std::string comment = rule.value("comment", "");
    if (comment.starts_with(kRulePrefix)) {
      // Lines are held apart from `state` because reading the status replaces `state` as a whole.
      lines.push_back(comment.substr(kRulePrefix.size()));
    } else if (comment.starts_with(kStatusPrefix)) {
      auto status = stateFromStatus(comment);
      if (!status) return StateError{"unreadable filter status \"" + comment + "\""};
      state = *std::move(status);
      sawStatus = true;
    }
  }
  if (!sawStatus && !lines.empty()) return StateError{"filter rules without a status"};
  // Lines count only when the status says loaded.
  if (state.rules) state.rules = std::move(lines);
  return state;
}

}  // namespace vessora::pf
