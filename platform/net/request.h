#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/url.h"

namespace vessora::net {

// Header fields in the order they were set. Names compare without regard to
// case, as HTTP has it.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces the value of a field of that name, or adds the field.
  void set(std::string_view name, std::string value);
  // Adds a field even when one of that name exists (answers may repeat one).
  void add(std::string name, std::string value);
  std::optional<std::string> value(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// Whether an answer may come from a cache. Transfers here never keep a cache,
// so both ask the network; the value documents what the caller wanted.
enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalAndRemoteCacheData };

// One HTTP request as it will be sent. It has no text form on purpose: its
// body and its authorization header may hold secrets.
struct Request {
  std::optional<URL> url;
  std::string httpMethod = "GET";
  Headers headers;
  std::optional<std::string> body;
  // Seconds the whole transfer may take.
  double timeoutInterval = 60.0;
  CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;

  Request() = default;
  explicit Request(URL u, double timeout = 60.0, CachePolicy policy = CachePolicy::useProtocolCachePolicy)
      : url(std::move(u)), timeoutInterval(timeout), cachePolicy(policy) {}
};

// What answered a transfer. Only answers over HTTP(S) carry a status code;
// other schemes (a file URL) give a plain response.
struct URLResponse {
  URL url;
  std::optional<int> statusCode;
  Headers headers;

  bool isHTTP() const { return statusCode.has_value(); }
};

}  // namespace vessora::net
