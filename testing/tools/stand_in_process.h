#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vessora::testing {

// A process for tests of what the hive may end, made with what tells one
// apart: who runs it, which program, with which arguments and environment,
// and whether its parent is still there. Needs root. Killed when the object
// goes.
class StandInProcess {
 public:
  struct Options {
    std::filesystem::path program;
    // The whole argument vector, the first one too: whoever starts a
    // program chooses even that one.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // Started by this user through a set-uid root copy of `program` made in
    // `copyFolder`, as su, passwd or pkexec run when a user starts them: the
    // user's real id, root's effective and saved ones, a /proc entry of
    // root's. `copyFolder` is opened to others for it.
    std::optional<uid_t> setUidBy;
    std::filesystem::path copyFolder;
    // Its parent ends once it has started, as a killed hive does: the
    // system takes it over.
    bool orphaned = false;
  };

  explicit StandInProcess(Options options);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // Its id once it runs the program, else 0.
  pid_t pid() const { return pid_; }
  // The program it runs (the set-uid copy for a user's).
  const std::filesystem::path& program() const { return program_; }
  // Whether it is still there and not a zombie; a paused one is.
  bool runs() const;
  // Pauses it, as a user's Ctrl+Z at a password prompt does.
  bool pause() const;

  // The user id of "nobody".
  static uid_t nobody();

 private:
  pid_t pid_ = 0;
  bool child_ = false;
  std::filesystem::path program_;
};

}  // namespace vessora::testing
