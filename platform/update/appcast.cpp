/*
 * Turns an RSS update feed into release items and picks the one to offer. parseAppcast() finds the
 * prefix bound to the feed's namespace, then has itemFrom() read and check each item, dropping
 * those that fail. bestUpdate() compares builds through compareVersions(), which expects version
 * texts; itemFrom() ensures this for the items it returns, and bestUpdate() checks its two other
 * arguments itself.
 */
#include "platform/update/appcast.h"

#include <pugixml.hpp>

#include <charconv>

#include "platform/update/update_error.h"

namespace vessora::update {
namespace {

// No release of ours comes near this; a larger claim is a hostile feed asking
// for the disk.
constexpr std::uint64_t kMaximumArchiveLength = std::uint64_t{1} << 30;

// Gives at least one part, and keeps empty ones: "1..2" becomes "1", "", "2", which is how
// isVersionText() notices stray dots. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> componentsOf(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Compares two runs of decimal digits by value, however long.
int compareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros the longer run is the larger number, and for equal lengths text order is
  // number order. No conversion to an integer takes place, so nothing can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The whole text must be digits: from_chars takes no sign or leading space for an unsigned value,
// and the check of `end` refuses trailing characters as in "100 ". Empty, zero and overflowing
// input also give nothing.
std::optional<std::uint64_t> parseLength(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// pugixml returns an empty string for a missing child, so an absent element and a blank one both
// come out empty.
std::string trimmed(const char* text) {
  std::string_view view(text);
  const auto first = view.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = view.find_last_not_of(" \t\r\n");
  return std::string(view.substr(first, last - first + 1));
}

// The prefix the document binds to our namespace, with its colon.
std::optional<std::string> ourPrefix(const pugi::xml_node& rss) {
  // pugixml does not resolve namespaces, so elements are later looked up by prefix and name as
  // text. With xmlns:v bound to our namespace the result is "v:", and the build is read from
  // "v:build". Only declarations on the root element count.
  for (const auto& attribute : rss.attributes()) {
    const std::string_view name = attribute.name();
    if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == kFeedNamespace) {
      return std::string(name.substr(6)) + ":";
    }
  }
  return std::nullopt;
}

// Gives nothing as soon as a required value is missing or malformed. Title, date and short version
// are taken as they are and may be empty.
std::optional<AppcastItem> itemFrom(const pugi::xml_node& node, const std::string& prefix) {
  AppcastItem item;
  item.title = trimmed(node.child_value("title"));
  item.date = trimmed(node.child_value("pubDate"));
  item.build = trimmed(node.child_value((prefix + "build").c_str()));
  item.shortVersion = trimmed(node.child_value((prefix + "shortVersion").c_str()));
  item.minimumSystemVersion = trimmed(node.child_value((prefix + "minimumSystemVersion").c_str()));
  item.releaseNotesLink = trimmed(node.child_value((prefix + "releaseNotesLink").c_str()));
  if (!isVersionText(item.build)) return std::nullopt;
  if (!item.minimumSystemVersion.empty() && !isVersionText(item.minimumSystemVersion)) return std::nullopt;
  // Notes come from the same kind of address the archive does, or not at all.
  if (!item.releaseNotesLink.starts_with("https://")) item.releaseNotesLink.clear();

  const auto enclosure = node.child("enclosure");
  if (!enclosure) return std::nullopt;
  item.enclosure.url = enclosure.attribute("url").value();
  item.enclosure.signature = enclosure.attribute((prefix + "signature").c_str()).value();
  // A missing attribute reads as empty text, so it fails the same checks as an empty one.
  const auto length = parseLength(enclosure.attribute("length").value());
  if (!item.enclosure.url.starts_with("https://") || item.enclosure.signature.empty() || !length ||
      *length > kMaximumArchiveLength) {
    return std::nullopt;
  }
  item.enclosure.length = *length;
  return item;
}

}  // namespace

bool isVersionText(std::string_view text) {
  // The limit of 64 characters bounds the work of later comparisons.
  if (text.empty() || text.size() > 64) return false;
  for (const auto part : componentsOf(text)) {
    if (part.empty()) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

int compareVersions(std::string_view a, std::string_view b) {
  const auto left = componentsOf(a);
  const auto right = componentsOf(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    // Padding with "0" makes "1.0" equal to "1", and "1.0.1" greater than "1".
    const auto x = i < left.size() ? left[i] : std::string_view("0");
    const auto y = i < right.size() ? right[i] : std::string_view("0");
    if (const int order = compareNumbers(x, y); order != 0) return order;
  }
  return 0;
}

Result<std::vector<AppcastItem>> parseAppcast(std::string_view xml) {
  pugi::xml_document document;
  // No entity expansion of any kind beyond the five predefined ones: pugixml
  // never reads a DTD, so nothing outside the document is ever fetched.
  const auto parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  // Malformed XML and a document without rss and channel are failures, while a feed that never
  // binds our namespace is a success with no items.
  if (!parsed) return UpdateError{UpdateError::Kind::feedUnreadable, parsed.description()};
  const auto rss = document.child("rss");
  const auto channel = rss.child("channel");
  if (!rss || !channel) return UpdateError{UpdateError::Kind::feedUnreadable, "not an RSS feed"};
  const auto prefix = ourPrefix(rss);
  std::vector<AppcastItem> items;
  if (!prefix) return items;
  for (const auto& node : channel.children("item")) {
    if (auto item = itemFrom(node, *prefix)) items.push_back(std::move(*item));
  }
  return items;
}

std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, std::string_view currentBuild,
                                      std::string_view systemVersion) {
  if (!isVersionText(currentBuild) || !isVersionText(systemVersion)) return std::nullopt;
  const AppcastItem* best = nullptr;
  for (const auto& item : items) {
    // Skips the same build as well as lower ones, so "12.0" is no update for "12".
    if (compareVersions(item.build, currentBuild) <= 0) continue;
    if (!item.minimumSystemVersion.empty() && compareVersions(item.minimumSystemVersion, systemVersion) > 0) continue;
    // The strict comparison keeps the earlier item when two builds are equal. `best` points into
    // `items`, and the return copies the item out.
    if (!best || compareVersions(item.build, best->build) > 0) best = &item;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace vessora::update
