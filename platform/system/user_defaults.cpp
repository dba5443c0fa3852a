/*
 * Keeps preferences in a JSON object in memory and rewrites the whole file on each change. The
 * constructor loads the file once; after that, getters answer from memory and never go back to the
 * disk. Setters and removal change the object and save it under the same mutex. With an empty path
 * nothing is loaded or saved, and the store works in memory alone.
 */
#include "platform/system/user_defaults.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/base/file_contents.h"
#include "platform/base/thread_annotations.h"
#include "platform/coding/json_tree.h"
#include "platform/system/atomic_file.h"
#include "platform/system/bundle.h"
#include "platform/system/user_directories.h"

namespace vessora::system {

// Defined here so that the header needs no JSON include. The value is always a JSON object, which
// the key lookups rely on.
struct UserDefaults::Values {
  nlohmann::json object = nlohmann::json::object();
};

namespace {

// The identifier the application ships with, for when no bundle says otherwise.
constexpr std::string_view kDefaultIdentifier = "io.vessora.main";

// A file that is missing, malformed or holds something other than an object counts as empty, so
// the next save replaces its content.
nlohmann::json load(const std::filesystem::path& file) {
  const auto text = fileContents(file);
  if (!text) return nlohmann::json::object();
  auto parsed = coding::parseJSON(*text);
  if (parsed.isFailure() || !parsed->is_object()) return nlohmann::json::object();
  return std::move(parsed).value();
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  // Built once, on first use, even when several threads arrive together; callers then share one
  // object and one mutex.
  static const std::shared_ptr<UserDefaults> shared = [] {
    const auto identifier = Bundle::main()->bundleIdentifier().value_or(std::string(kDefaultIdentifier));
    auto configuration = userDirectory(UserDirectory::configuration);
    // Without a home the values live for this process only.
    auto file = configuration ? *configuration / identifier / "defaults.json" : std::filesystem::path();
    return std::make_shared<UserDefaults>(std::move(file));
  }();
  return shared;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)), values_(std::make_unique<Values>()) {
  if (file_.empty()) return;
  // A process killed while saving leaves its partial file behind.
  removeAbandonedPartialFiles(file_.parent_path());
  values_->object = load(file_);
}

// The destructor must be defined where Values is complete, because the unique_ptr deletes it.
UserDefaults::~UserDefaults() = default;

template <typename T>
std::optional<T> UserDefaults::read(std::string_view key) const {
  MutexLock lock(mutex_);
  const auto found = values_->object.find(key);
  if (found == values_->object.end()) return std::nullopt;
  // The kind is checked before get, which would otherwise throw on a mismatch. Any JSON number
  // fits a double, so a 3 in the file reads as 3.0.
  const bool fits = std::is_same_v<T, std::string> ? found->is_string()
                    : std::is_same_v<T, bool>      ? found->is_boolean()
                                                   : found->is_number();
  return fits ? std::optional<T>(found->get<T>()) : std::nullopt;
}

template <typename T>
bool UserDefaults::write(std::string_view key, const T& value) {
  // The lock is held through the save, so files are written in the order the changes were made.
  MutexLock lock(mutex_);
  values_->object[std::string(key)] = value;
  return save();
}

std::optional<std::string> UserDefaults::string(std::string_view key) const { return read<std::string>(key); }
std::optional<double> UserDefaults::number(std::string_view key) const { return read<double>(key); }
std::optional<bool> UserDefaults::boolean(std::string_view key) const { return read<bool>(key); }

bool UserDefaults::contains(std::string_view key) const {
  MutexLock lock(mutex_);
  return values_->object.contains(key);
}

bool UserDefaults::setString(std::string_view key, std::string_view value) { return write(key, value); }
bool UserDefaults::setNumber(std::string_view key, double value) { return write(key, value); }
bool UserDefaults::setBoolean(std::string_view key, bool value) { return write(key, value); }

bool UserDefaults::removeObject(std::string_view key) {
  MutexLock lock(mutex_);
  // Erasing an absent key does nothing, yet the file is still saved and the result still tells
  // whether that worked.
  values_->object.erase(std::string(key));
  return save();
}

bool UserDefaults::save() const {
  // Without a file the change stays in memory and the setter reports false.
  if (file_.empty()) return false;
  return createDirectories(file_.parent_path()) && writeFileAtomically(file_, values_->object.dump(2));
}

}  // namespace vessora::system
