#include "testing/tools/spawned_program.h"

#include <csignal>

#include "platform/system/command_runner.h"

namespace vessora::testing {

SpawnedProgram::SpawnedProgram(const std::string& program, const std::vector<std::string>& arguments) {
  auto started = system::RunningCommand::start(
      program, arguments,
      {[this](std::string chunk) { add(output_, chunk, true); }, [this](std::string chunk) { add(error_, chunk, false); },
       [this](int status) { ended_.put(status); }});
  if (started) {
    command_ = *started;
  } else {
    status_ = -1;
  }
}

SpawnedProgram::~SpawnedProgram() {
  if (!command_ || status_) return;
  // Asked first, then killed: a program that does not end on the request
  // (or ends slowly on a loaded machine) must neither outlive the test nor
  // hold it.
  command_->terminate();
  if (ended_.take(std::chrono::seconds(10))) return;
  command_->signal(SIGKILL);
  // The handlers use this object until the termination handler has run,
  // which is once every holder of its output pipes has ended too.
  ended_.take(std::chrono::seconds(60));
}

void SpawnedProgram::add(Stream& stream, const std::string& chunk, bool isOutput) {
  std::lock_guard lock(mutex_);
  stream.pending += chunk;
  for (auto end = stream.pending.find('\n'); end != std::string::npos; end = stream.pending.find('\n')) {
    std::string line = stream.pending.substr(0, end);
    stream.pending.erase(0, end + 1);
    if (isOutput) outputLines_.put(line);
    stream.lines.push_back(std::move(line));
  }
}

std::optional<std::string> SpawnedProgram::awaitLine(const std::string& text, std::chrono::milliseconds timeout) {
  while (auto line = outputLines_.take(timeout)) {
    if (line->find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

std::optional<int> SpawnedProgram::awaitEnd(std::chrono::milliseconds timeout) {
  if (!status_) status_ = ended_.take(timeout);
  return status_;
}

bool SpawnedProgram::signal(int number) { return command_ && command_->signal(number); }

std::vector<std::string> SpawnedProgram::allLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines = output_.lines;
  lines.insert(lines.end(), error_.lines.begin(), error_.lines.end());
  return lines;
}

std::vector<std::string> SpawnedProgram::errorLines() const {
  std::lock_guard lock(mutex_);
  return error_.lines;
}

}  // namespace vessora::testing
