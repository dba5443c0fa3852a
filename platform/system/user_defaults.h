#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/thread_annotations.h"

namespace vessora::system {

// A small key-value store of preferences, kept as one JSON file that only
// the user can read. Every change is written through at once.
class UserDefaults {
 public:
  // The application's store: <configuration home>/<bundle identifier>/defaults.json.
  static std::shared_ptr<UserDefaults> standard();

  // Also clears the folder of `file` of partial saves that killed processes
  // left there.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Each getter is absent when the key is missing or holds another kind.
  std::optional<std::string> string(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  bool contains(std::string_view key) const;

  // False when the change could not be written to disk; it still holds for
  // this process.
  bool setString(std::string_view key, std::string_view value);
  bool setNumber(std::string_view key, double value);
  bool setBoolean(std::string_view key, bool value);
  bool removeObject(std::string_view key);

 private:
  struct Values;
  template <typename T>
  std::optional<T> read(std::string_view key) const;
  template <typename T>
  bool write(std::string_view key, const T& value);
  bool save() const VESSORA_REQUIRES(mutex_);

  std::filesystem::path file_;
  mutable Mutex mutex_;
  std::unique_ptr<Values> values_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::system
