/*
 * Reads the API's deployment values over the built-in defaults and keeps one copy for the process.
 * A value of the wrong type fails the whole decode instead of falling back to its default.
 */
#include "api/api_settings.h"

#include "platform/settings/deployment_settings.h"

namespace vessora {

Result<ApiSettings> ApiSettings::decode(const coding::Decoder& decoder) {
  ApiSettings settings;
  auto key = decoder.decodeIfPresent<std::string>("apiKey");
  if (key.isFailure()) return key.error();
  // The first star opens the result, the second the optional inside it.
  if (*key) settings.apiKey = **key;
  auto caFile = decoder.decodeIfPresent<std::string>("caFile");
  if (caFile.isFailure()) return caFile.error();
  settings.caFile = *caFile;
  for (auto [name, list] : {std::pair{"productionHosts", &settings.productionHosts},
                            std::pair{"developmentHosts", &settings.developmentHosts}}) {
    auto hosts = decoder.decodeIfPresent<std::vector<std::string>>(name);
    if (hosts.isFailure()) return hosts.error();
    if (!*hosts) continue;
    // A missing list keeps the default hosts, but a present `[]` for "productionHosts" fails with
    // "productionHosts is empty".
    if ((*hosts)->empty()) {
      return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted, std::string(name) + " is empty"));
    }
    *list = **hosts;
  }
  return settings;
}

const ApiSettings& ApiSettings::shared() {
  // Initialised on the first call, thread-safely; later calls return the same object.
  static const ApiSettings settings = settings::DeploymentSettings::shared().sectionOr<ApiSettings>("api", {});
  return settings;
}

}  // namespace vessora
