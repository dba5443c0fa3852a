#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::system {

// What a finished program left behind. Texts are UTF-8 (invalid bytes
// replaced) and trimmed by `trimCommandText`.
struct CommandResult {
  std::string output;
  std::string error;
  // The exit status; 128 + the signal number for a program killed by a
  // signal; none when the program could not be started.
  std::optional<int> status;
  // It ran out of time and was ended.
  bool overdue = false;

  bool failed() const { return overdue || !status || *status != 0; }
};

enum class CommandError { cannotStart };
std::string describe(CommandError error);

// A one-line answer loses its surrounding white space and final line break;
// text with a line break before its last character is a listing and stays
// as it is.
std::string trimCommandText(std::string text);

// Decodes UTF-8 arriving in pieces: a character cut at the end of one piece
// is held back until the next; invalid bytes become U+FFFD.
class Utf8Stream {
 public:
  std::string decode(std::string_view bytes);
  // What is still held back, as replacement characters.
  std::string finish();

 private:
  std::string pending_;
};

// Runs `program` (an absolute path) with `arguments` as separate strings, no
// shell, with this process's environment and working folder, standard input
// from /dev/null; waits for it and collects both outputs.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments);
// The same, ended (asked to end, then killed a second later) when it has not
// finished within `limit`: what it wrote by then is kept and it counts as
// failed. Output a descendant still holds open is not waited for.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<std::chrono::milliseconds> limit);
// The same, with standard input read from `input`, a descriptor of this
// process, instead of /dev/null.
CommandResult runCommandWithInput(const std::string& program, const std::vector<std::string>& arguments, int input);

// A program running in the background. Its output arrives in chunks, as the
// pipes deliver it, on a thread of its own; the termination handler runs
// there last, once.
class RunningCommand {
 public:
  struct Handlers {
    std::function<void(std::string chunk)> output;
    std::function<void(std::string chunk)> error;
    std::function<void(int status)> termination;
  };

  // `environment` ("NAME=value") is added to this process's own, replacing
  // variables of the same names.
  static Result<std::shared_ptr<RunningCommand>> start(const std::string& program,
                                                        const std::vector<std::string>& arguments, Handlers handlers,
                                                        const std::vector<std::string>& environment = {});
  // The same, but the program waits before it runs until `release` is
  // called; one never released, because this process ended first or let go
  // of the command, ends without running. What must be noted of the process
  // before it can act is noted in between.
  static Result<std::shared_ptr<RunningCommand>> startHeld(const std::string& program,
                                                            const std::vector<std::string>& arguments,
                                                            Handlers handlers,
                                                            const std::vector<std::string>& environment = {});
  ~RunningCommand();

  // Lets a held program run; false when it was not held, was released
  // already or has ended.
  bool release();
  pid_t pid() const { return pid_; }
  // False once the program has ended (its process id may be reused).
  bool signal(int number);
  bool interrupt();
  bool terminate();

  struct State;

 private:
  RunningCommand(pid_t pid, std::shared_ptr<State> state) : pid_(pid), state_(std::move(state)) {}
  // Hands the child's output pipes to a thread of its own.
  static std::shared_ptr<RunningCommand> follow(pid_t pid, int output, int error, std::shared_ptr<State> state,
                                                Handlers handlers);
  pid_t pid_;
  std::shared_ptr<State> state_;
};

}  // namespace vessora::system
