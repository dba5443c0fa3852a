/*
 * Supplies facts about the running process and its bundle, fetched once and then kept. The process
 * getters and the main bundle's values rest on function-local statics, which C++ initialises
 * exactly once even when several threads arrive together, so the returned references stay good
 * while the program runs. The main bundle's name and versions come from one shared BundleValues,
 * filled by the same function that reads any other bundle.
 */
#include "foundation/support/launch_values.h"

#include "platform/base/uuid.h"
#include "platform/system/bundle.h"
#include "platform/system/process_info.h"

namespace vessora {

namespace {

const BundleValues& mainBundleValues() {
  static const BundleValues values = bundleValues(*system::Bundle::main());
  return values;
}

}  // namespace

const std::map<std::string, std::string>& processEnvironment() {
  static const auto environment = system::environment();
  return environment;
}

const std::vector<std::string>& processArguments() {
  static const auto arguments = system::arguments();
  return arguments;
}

const std::string& operatingSystemVersionString() {
  static const auto version = system::operatingSystemVersionString();
  return version;
}

const std::string& launchIdentifier() {
  static const auto identifier = UUID().string();
  return identifier;
}

const std::string& bundleName() { return mainBundleValues().name; }
const std::string& bundleShortVersion() { return mainBundleValues().shortVersion; }
const std::string& bundleVersion() { return mainBundleValues().version; }

std::optional<std::string> stringForInfoDictionaryKey(const system::Bundle& bundle, std::string_view key) {
  const auto* value = bundle.object(key);
  // get_if yields null for a value of another type, so a version given as the integer 312 counts
  // as missing and the fallback applies.
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? std::optional(*text) : std::nullopt;
}

BundleValues bundleValues(const system::Bundle& bundle) {
  return {
      stringForInfoDictionaryKey(bundle, "CFBundleName").value_or("Vessora"),
      stringForInfoDictionaryKey(bundle, "CFBundleShortVersionString").value_or("1.0"),
      stringForInfoDictionaryKey(bundle, "CFBundleVersion").value_or("1"),
  };
}

}  // namespace vessora
