#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessora {

namespace system {
class Bundle;
}

// Values of this launch, each computed once on first use (from any thread)
// and never changed afterwards.
const std::map<std::string, std::string>& processEnvironment();
const std::vector<std::string>& processArguments();
const std::string& operatingSystemVersionString();
// A random UUID in upper-case text, new for every launch.
const std::string& launchIdentifier();
// The main bundle's name and versions, with the fallbacks of BundleValues.
const std::string& bundleName();
const std::string& bundleShortVersion();
const std::string& bundleVersion();

// The bundle's Info.plist value for `key` when it is text.
std::optional<std::string> stringForInfoDictionaryKey(const system::Bundle& bundle, std::string_view key);

struct BundleValues {
  std::string name;          // CFBundleName, else "Vessora"
  std::string shortVersion;  // CFBundleShortVersionString, else "1.0"
  std::string version;       // CFBundleVersion, else "1"
};
BundleValues bundleValues(const system::Bundle& bundle);

}  // namespace vessora
