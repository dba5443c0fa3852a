#include "platform/settings/deployment_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/diagnostics.h"
#include "platform/system/bundle.h"

namespace vessora::settings {
namespace {

struct SettingsFileError {
  std::string path;
  std::string description() const { return "cannot read settings file " + path; }
};

}  // namespace

Result<DeploymentSettings> DeploymentSettings::parse(std::string_view text) {
  auto root = coding::Decoder::parse(text);
  if (root.isFailure()) return root.error();
  // Sections live in an object; anything else is a broken file.
  auto members = root->members();
  if (members.isFailure()) return members.error();
  return DeploymentSettings(std::move(root).value());
}

Result<DeploymentSettings> DeploymentSettings::load(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return SettingsFileError{file.string()};
  std::ostringstream text;
  text << stream.rdbuf();
  return parse(text.str());
}

// The variable wins, so a test or an operator can point at another file;
// otherwise a deployment ships its file in the bundle's resources.
std::filesystem::path DeploymentSettings::file() {
  const char* variable = std::getenv(kFileVariable);
  if (variable && *variable) return variable;
  std::filesystem::path inBundle = system::Bundle::main()->resourcesPath() / kBundleFileName;
  std::error_code error;
  return std::filesystem::is_regular_file(inBundle, error) ? inBundle : std::filesystem::path();
}

const DeploymentSettings& DeploymentSettings::shared() {
  static const DeploymentSettings settings = [] {
    const std::filesystem::path file = DeploymentSettings::file();
    if (file.empty()) return DeploymentSettings();
    auto loaded = load(file);
    if (loaded.isFailure()) {
      report("", loaded.error());
      return DeploymentSettings();
    }
    return std::move(loaded).value();
  }();
  return settings;
}

void DeploymentSettings::report(std::string_view section, const Error& error) {
  // Decoding errors name the path and the kind of fault, never the values.
  diagnostics::report(diagnostics::Level::warning, "settings",
                      (section.empty() ? "" : std::string(section) + ": ") + error.description() + "; using defaults");
}

}  // namespace vessora::settings
