#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::system {
class RunningCommand;
}

namespace vessora::testing {

// A program the test started, its standard output and standard error read
// as lines. It is ended when the object goes.
class SpawnedProgram {
 public:
  SpawnedProgram(const std::string& program, const std::vector<std::string>& arguments);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // The next line of standard output that contains `text`; none when the
  // program ended first or the wait ran out.
  std::optional<std::string> awaitLine(const std::string& text,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Its exit status, once it has ended.
  std::optional<int> awaitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Its exit status, once it has ended, for as long as it keeps writing:
  // none once it wrote nothing for `quiet`. A program whose work grows with
  // its input (many calls, each answered) is held to a pace, not to a total
  // that a busy machine stretches.
  std::optional<int> awaitEndWhileWriting(std::chrono::milliseconds quiet);
  // False once it has ended.
  bool signal(int number);
  pid_t pid() const;
  // Every line it wrote to either stream so far.
  std::vector<std::string> allLines() const;
  std::vector<std::string> errorLines() const;

 private:
  struct State;

  std::shared_ptr<system::RunningCommand> command_;
  // Shared with the reading thread, which may outlive this object when a
  // program's output pipes stay open after it ended.
  std::shared_ptr<State> state_;
  std::optional<int> status_;
};

}  // namespace vessora::testing
