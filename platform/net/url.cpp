#include "platform/net/url.h"

#include <curl/curl.h>

#include <memory>

namespace vessora::net {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

UrlHandle handleFor(const std::string& text) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return handle;
}

std::optional<std::string> part(const std::string& text, CURLUPart which) {
  auto handle = handleFor(text);
  if (!handle) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string result(value);
  curl_free(value);
  return result;
}

std::optional<std::string> fullText(CURLU* handle) {
  char* value = nullptr;
  if (curl_url_get(handle, CURLUPART_URL, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string result(value);
  curl_free(value);
  return result;
}

void appendQueryText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '#') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  auto handle = handleFor(std::string(text));
  if (!handle) return std::nullopt;
  auto normalised = fullText(handle.get());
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
  auto handle = handleFor(url.string());
  if (!handle) return std::nullopt;
  std::string query;
  for (const auto& item : items) {
    if (!query.empty()) query += '&';
    appendQueryText(query, item.name);
    if (item.value) {
      query += '=';
      appendQueryText(query, *item.value);
    }
  }
  if (curl_url_set(handle.get(), CURLUPART_QUERY, items.empty() ? nullptr : query.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto text = fullText(handle.get());
  if (!text) return std::nullopt;
  return URL::parse(*text);
}

}  // namespace vessora::net
