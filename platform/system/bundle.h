#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/thread_annotations.h"
#include "platform/system/plist.h"
#include "platform/system/strings_table.h"

namespace vessora::system {

// An application bundle on disk: <Name>.app/Contents/Info.plist, the
// executable in Contents/MacOS/ and resources in Contents/Resources/.
class Bundle {
 public:
  explicit Bundle(std::filesystem::path bundlePath);

  // The bundle of the running executable. When the executable does not sit
  // in Contents/MacOS/ of a bundle, its own folder stands in, without an
  // Info.plist.
  static std::shared_ptr<const Bundle> main();
  // Lets tests put a fixture bundle in place of the main one.
  static void setMain(std::shared_ptr<const Bundle> bundle);
  static std::filesystem::path bundlePathForExecutable(const std::filesystem::path& executable);

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
  std::filesystem::path resourcesPath() const;

  const PlistDictionary& infoDictionary() const { return info_; }
  const PlistValue* object(std::string_view infoDictionaryKey) const;
  std::optional<std::string> bundleIdentifier() const;

  // The entry of `table` in the English localisation; the key itself when
  // the table or the entry is missing.
  std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;

 private:
  std::filesystem::path bundlePath_;
  PlistDictionary info_;
  mutable Mutex tablesMutex_;
  mutable std::map<std::string, StringsTable, std::less<>> tables_ VESSORA_GUARDED_BY(tablesMutex_);
};

}  // namespace vessora::system
