/*
 * Parses, takes apart and composes URLs with libcurl's URL parser. New URLs come out of parse,
 * which keeps the parser's normalised text; the accessors parse that text again on each call
 * instead of storing the parts. Changes to a path or query are made on plain text and then parsed,
 * so a result that is no URL comes back empty. The percent helpers work on bytes and need no
 * parser.
 */
#include "platform/net/url.h"

#include <memory>

#include "platform/net/curl_library.h"

namespace vessora::net {
namespace {

// The part of the URL `text` that `which` names, or the whole of it
// normalised; none when it is no absolute URL.
std::optional<std::string> part(const std::string& text, CURLUPart which) {
  const CurlUse curl;
  if (!curl) return std::nullopt;
  const std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl->url(), curl->url_cleanup);
  if (!handle || curl->url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* value = nullptr;
  if (curl->url_get(handle.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
  // Copied first, because the text belongs to libcurl and has to go back through its own free.
  std::string result(value);
  curl->free(value);
  return result;
}

// An "&" or "=" is copied as it stands, so a caller who means one as data passes it already
// encoded.
void appendQueryText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '#') {
      out += '%';
      // The high four bits pick the first digit and the low four the second: a space, 0x20,
      // becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  auto normalised = part(std::string(text), CURLUPART_URL);
  if (!normalised) return std::nullopt;
  return URL(std::move(*normalised));
}

std::string URL::scheme() const { return part(text_, CURLUPART_SCHEME).value_or(""); }
std::string URL::host() const { return part(text_, CURLUPART_HOST).value_or(""); }
std::optional<std::string> URL::query() const { return part(text_, CURLUPART_QUERY); }

std::optional<URL> URL::appendingPath(std::string_view path) const {
  if (path.empty()) return *this;
  std::string text = text_;
  if (text.empty() || text.back() != '/') text += '/';
  text += path;
  return parse(text);
}

std::optional<URL> settingQueryItems(const URL& url, const std::vector<QueryItem>& items) {
  // Composed by hand: the URL parser's own query setter rewrites escapes in
  // lower case.
  std::string_view text = url.string();
  std::string_view fragment;
  // The fragment comes off first, since a "?" behind the "#" belongs to it and starts no query.
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    fragment = text.substr(hash);
    text = text.substr(0, hash);
  }
  if (auto question = text.find('?'); question != std::string_view::npos) text = text.substr(0, question);
  std::string composed(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    composed += i == 0 ? '?' : '&';
    appendQueryText(composed, items[i].name);
    // An item without a value gives "flag", one with an empty value gives "flag=".
    if (items[i].value) {
      composed += '=';
      appendQueryText(composed, *items[i].value);
    }
  }
  composed += fragment;
  return URL::parse(composed);
}

std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::string percentDecoded(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%2F" gives 2 * 16 + 15 = 47, a "/". Decoded bytes are not looked at again, so "%2541"
    // becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vessora::net
