/*
 * Locates an application bundle and reads its property list and texts. Info.plist is read once, on
 * construction, and a strings table when a text from it is first asked for. The process-wide
 * bundle sits in a slot behind a mutex, filled by setMain or by the first call of main.
 */
#include "platform/system/bundle.h"

#include <system_error>

#include "platform/base/thread_annotations.h"

namespace vessora::system {

namespace {

struct MainSlot {
  Mutex mutex;
  std::shared_ptr<const Bundle> bundle VESSORA_GUARDED_BY(mutex);
};

MainSlot& mainSlot() {
  // Built on first use, which the language makes safe between threads.
  static MainSlot slot;
  return slot;
}

}  // namespace

// info_ is read through bundlePath_, so that member must stay declared first. An unreadable plist
// leaves the dictionary empty.
Bundle::Bundle(std::filesystem::path bundlePath)
    : bundlePath_(std::move(bundlePath)),
      info_(readPlistDictionary(bundlePath_ / "Contents" / "Info.plist").value_or(PlistDictionary{})) {}

std::filesystem::path Bundle::bundlePathForExecutable(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  const auto contents = folder.parent_path();
  const auto root = contents.parent_path();
  // `/opt/A.app/Contents/MacOS/a` gives `/opt/A.app`; `/opt/Contents/MacOS/tool` has no `.app`
  // root, so its own folder is the answer.
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" && root.extension() == ".app") return root;
  return folder;
}

std::shared_ptr<const Bundle> Bundle::main() {
  MutexLock lock(mainSlot().mutex);
  auto& bundle = mainSlot().bundle;
  if (!bundle) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    bundle = std::make_shared<const Bundle>(error ? std::filesystem::current_path(error)
                                                  : bundlePathForExecutable(executable));
  }
  // The caller's share keeps this bundle alive even if setMain replaces it later.
  return bundle;
}

void Bundle::setMain(std::shared_ptr<const Bundle> bundle) {
  MutexLock lock(mainSlot().mutex);
  mainSlot().bundle = std::move(bundle);
}

std::filesystem::path Bundle::resourcesPath() const { return bundlePath_ / "Contents" / "Resources"; }

const PlistValue* Bundle::object(std::string_view infoDictionaryKey) const {
  const auto found = info_.find(infoDictionaryKey);
  return found == info_.end() ? nullptr : &found->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const auto* value = object("CFBundleIdentifier");
  // A value of another kind, such as an integer, counts as no identifier.
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  return text ? std::optional(*text) : std::nullopt;
}

std::string Bundle::localizedString(std::string_view key, std::string_view table) const {
  MutexLock lock(tablesMutex_);
  auto loaded = tables_.find(table);
  if (loaded == tables_.end()) {
    const auto file = resourcesPath() / "en.lproj" / (std::string(table) + ".strings");
    // A table that cannot be read is kept as an empty one, so its file is tried only once per
    // bundle. Later changes on disk are not seen.
    loaded = tables_.emplace(std::string(table), readStringsTable(file).value_or(StringsTable{})).first;
  }
  const auto entry = loaded->second.find(key);
  return entry == loaded->second.end() ? std::string(key) : entry->second;
}

}  // namespace vessora::system
