#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessora::telemetry {

// Where crash reports go: "https://<public key>@<host>[:<port>]/<project>".
// The key identifies the project to the service; it is not a secret, but it
// is still kept out of diagnostics.
struct Dsn {
  std::string publicKey;
  std::string authority;  // host, with the port when the DSN names one
  std::string project;

  // Nothing unless the text has that form, with an HTTPS scheme, a key of
  // hexadecimal digits and a project of decimal digits.
  static std::optional<Dsn> parse(std::string_view text);

  std::string storeEndpoint() const { return "https://" + authority + "/api/" + project + "/store/"; }
};

}  // namespace vessora::telemetry
