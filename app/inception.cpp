/*
 * Turns a link into a route in stages, each of which can end the parse with no route. The link is
 * split, its scheme and host are checked, and for "auth" the first query item's name is decoded,
 * stripped of its prefix and read as Base64. The bytes are cut into initialisation vector and
 * ciphertext, decrypted, and the text split into user and password. The order matters: size checks
 * come before the slicing and decryption that rely on them.
 */
#include "app/inception.h"

#include <array>
#include <vector>

#include "app/link_opener.h"
#include "foundation/support/crypto.h"
#include "foundation/support/lowercased.h"
#include "foundation/support/utf8.h"
#include "platform/coding/base64.h"
#include "platform/net/url.h"

namespace vessora {
namespace {

constexpr std::size_t kIgnoredPrefix = 5;
constexpr std::size_t kIVLength = 16;

// The host stays empty when the link has no "//" part, which parse refuses; the query is absent
// without a "?" and empty when nothing follows it.
struct LinkParts {
  std::string scheme;
  std::string host;
  std::optional<std::string> query;
};

// Splits a link by the generic URL syntax, without resolving it.
std::optional<LinkParts> split(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  LinkParts parts;
  parts.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos
                                                                                              : rest.find('/', 2) - 2);
    // User information before the last "@" and a port after the last ":" are dropped, so only the
    // bare host is compared.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (const auto port = authority.rfind(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    parts.host = std::string(authority);
  }
  return parts;
}

// The name of the first query item, percent-decoded ("+" stays "+").
std::optional<std::string> firstItemName(const std::optional<std::string>& query) {
  if (!query || query->empty()) return std::nullopt;
  std::string_view item = std::string_view(*query).substr(0, query->find('&'));
  // The name ends at the first raw "=", so Base64 padding has to arrive as "%3D". Cutting comes
  // before decoding, or a decoded "=" or "&" would end the name early.
  return net::percentDecoded(item.substr(0, item.find('=')));
}

// The text after its first five characters (not bytes: whoever makes the
// link may put any letters there); absent when it has fewer or is not text.
std::optional<std::string_view> afterIgnoredPrefix(std::string_view name) {
  std::size_t at = 0;
  for (std::size_t skipped = 0; skipped < kIgnoredPrefix; ++skipped) {
    if (at >= name.size()) return std::nullopt;
    // A length of 0 marks bytes that are not valid UTF-8.
    const auto length = utf8SequenceLength(name, at);
    if (length == 0) return std::nullopt;
    at += length;
  }
  return name.substr(at);
}

// Empty pieces are skipped and exactly two must remain: "::ann::pw:" gives "ann" and "pw", while
// "a:b:c" gives three and is refused, so neither part can contain a colon.
bool splitCredentials(const std::string& text, std::string& user, std::string& password) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // With no colon left this is the text's end, so the last piece is still taken and the next
    // start, size + 1, ends the loop.
    const auto colon = std::min(text.find(':', start), text.size());
    if (colon > start) pieces.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  if (pieces.size() != 2) return false;
  user = std::move(pieces[0]);
  password = std::move(pieces[1]);
  return true;
}

}  // namespace

std::optional<Route> Inception::parse(std::string_view url, std::string_view apiKey) {
  const auto parts = split(url);
  if (!parts || lowercased(parts->scheme) != kApplicationScheme || parts->host.empty()) return std::nullopt;
  if (parts->host == "customer") return Route::customer;
  if (parts->host != "auth") return std::nullopt;

  auto name = firstItemName(parts->query);
  // The limit counts the decoded bytes, the five-character prefix included, before any Base64 or
  // decryption work.
  if (!name || name->size() > maximumCredentialLength) return std::nullopt;
  // Maps the URL-safe alphabet to the standard one. The prefix may change too, but it is dropped
  // next, and its character count stays the same.
  for (char& c : *name) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  const auto credential = afterIgnoredPrefix(*name);
  if (!credential) return std::nullopt;
  const auto blob = decodeBase64(*credential);
  // The ciphertext must be at least one whole block.
  if (!blob || blob->size() < kIVLength + 16) return std::nullopt;

  const Data bytes(blob->begin(), blob->end());
  const Data iv(bytes.begin(), bytes.begin() + kIVLength);
  const Data ciphertext(bytes.begin() + kIVLength, bytes.end());
  const auto key = sha256Digest(Data(apiKey.begin(), apiKey.end()));
  // Any failure (wrong key, bad padding, a partial block) ends the parse:
  // nothing of an undecrypted buffer is ever read as credentials.
  const auto plaintext = aes256CBCCrypt(ciphertext, crypto::Operation::decrypt, key, iv);
  if (plaintext.isFailure()) return std::nullopt;
  const std::string text(plaintext->begin(), plaintext->end());
  if (!isValidUtf8(text)) return std::nullopt;
  std::string user, password;
  if (!splitCredentials(text, user, password)) return std::nullopt;
  return Route::login(Route::Login::authenticate(std::move(user), std::move(password), true));
}

}  // namespace vessora
