#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora::settings {

// Values a deployment changes (API hosts and keys, collector and feed
// addresses): a JSON object whose top-level members are sections, one per
// subsystem. A missing section or key keeps the code's documented default.
class DeploymentSettings {
 public:
  // Read once: the file named by the environment variable below, else
  // `kBundleFileName` in the main bundle's resources. Without either, or when
  // it cannot be read, every section is absent.
  static constexpr const char* kFileVariable = "VESSORA_SETTINGS_FILE";
  static constexpr const char* kBundleFileName = "settings.json";
  static const DeploymentSettings& shared();
  // The file `shared()` reads; empty when there is none.
  static std::filesystem::path file();

  DeploymentSettings() = default;
  static Result<DeploymentSettings> parse(std::string_view text);
  static Result<DeploymentSettings> load(const std::filesystem::path& file);

  // Absent when the file has no such section; a failure when it has one
  // that does not decode as T.
  template <coding::Decodable T>
  Result<std::optional<T>> section(std::string_view name) const {
    if (!root_) return std::optional<T>();
    return root_->decodeIfPresent<T>(name);
  }

  // The section decoded as T, or `fallback` when it is absent or does not
  // decode. A section that does not decode is reported as a diagnostic.
  template <coding::Decodable T>
  T sectionOr(std::string_view name, T fallback) const {
    auto value = section<T>(name);
    if (value.isFailure()) {
      report(name, value.error());
      return fallback;
    }
    return value->has_value() ? std::move(**value) : std::move(fallback);
  }

 private:
  explicit DeploymentSettings(coding::Decoder root) : root_(std::move(root)) {}
  static void report(std::string_view section, const Error& error);

  std::optional<coding::Decoder> root_;
};

}  // namespace vessora::settings
