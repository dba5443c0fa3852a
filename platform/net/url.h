#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora::net {

// An absolute URL, kept in the normalised text the URL parser produced.
class URL {
 public:
  // Nothing when the text is not an absolute URL the transfer layer accepts.
  static std::optional<URL> parse(std::string_view text);

  const std::string& string() const { return text_; }
  std::string scheme() const;
  std::string host() const;
  // The query without its "?", as it stands in the URL (percent-encoded).
  std::optional<std::string> query() const;

  // `path` is appended as it stands, slashes included, with one separating
  // slash when this URL does not already end in one. Nothing when the result
  // is no URL.
  std::optional<URL> appendingPath(std::string_view path) const;

  friend bool operator==(const URL&, const URL&) = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct QueryItem {
  std::string name;
  std::optional<std::string> value;
};

// Replaces the URL's whole query with `items`. Names and values are written
// as given, except for bytes that can never stand in a query (spaces, control
// and non-ASCII bytes, "#"), which are percent-encoded; "%" is kept so values
// that are already percent-encoded are not encoded twice. An empty list
// removes the query.
std::optional<URL> settingQueryItems(const URL& url, const std::vector<QueryItem>& items);

// `text` with every byte that `keep` refuses written as "%XX" (upper-case
// hexadecimal).
std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char));
// `text` with every "%XX" written as the byte it stands for; a "%" that is
// not followed by two hexadecimal digits stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace vessora::net
