/*
 * Starts a program and turns the chunks of its output into whole lines that a test can wait for.
 * The callbacks given to the running command share one `State`: its mutex guards the line lists
 * and the byte count, while two mailboxes pass standard output lines and the exit status to the
 * waiting methods. A status taken from its mailbox is kept in `status_`, which the waits and the
 * destructor look at first.
 */
#include "testing/tools/spawned_program.h"

#include <algorithm>
#include <csignal>
#include <mutex>

#include "platform/system/command_runner.h"
#include "testing/mailbox.h"

namespace vessora::testing {

struct SpawnedProgram::State {
  struct Stream {
    std::string pending;
    std::vector<std::string> lines;
  };

  // Joins chunks and cuts them at newlines: "ab\ncd" and then "e\n" give the lines "ab" and "cde".
  // Text without a final newline stays in `pending` and shows up in no list. Only standard output
  // reaches the mailbox, so `awaitLine` does not see error lines.
  void add(Stream& stream, const std::string& chunk, bool isOutput) {
    std::lock_guard lock(mutex);
    // Counted before the cut into lines, so that output without newlines also counts as writing in
    // `awaitEndWhileWriting`.
    received += chunk.size();
    stream.pending += chunk;
    for (auto end = stream.pending.find('\n'); end != std::string::npos; end = stream.pending.find('\n')) {
      std::string line = stream.pending.substr(0, end);
      stream.pending.erase(0, end + 1);
      if (isOutput) outputLines.put(line);
      stream.lines.push_back(std::move(line));
    }
  }

  std::mutex mutex;
  Stream output;
  Stream error;
  // Bytes of both streams so far.
  std::size_t received = 0;
  Mailbox<std::string> outputLines;
  Mailbox<int> ended;
};

SpawnedProgram::SpawnedProgram(const std::string& program, const std::vector<std::string>& arguments)
    : state_(std::make_shared<State>()) {
  auto started = system::RunningCommand::start(
      program, arguments,
      {[state = state_](std::string chunk) { state->add(state->output, chunk, true); },
       [state = state_](std::string chunk) { state->add(state->error, chunk, false); },
       [state = state_](int status) { state->ended.put(status); }});
  if (started) {
    command_ = *started;
  } else {
    // A failed start counts as an end with status -1, so waits for a line or the end do not run to
    // their limit.
    status_ = -1;
  }
}

SpawnedProgram::~SpawnedProgram() {
  if (!command_ || status_) return;
  // Asked first, then killed: a program that does not end on the request
  // (or ends slowly on a loaded machine) must neither outlive the test nor
  // hold it.
  command_->terminate();
  if (state_->ended.take(std::chrono::seconds(10))) return;
  command_->signal(SIGKILL);
  state_->ended.take(std::chrono::seconds(10));
}

std::optional<std::string> SpawnedProgram::awaitLine(const std::string& text, std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  const auto matches = [&](const std::optional<std::string>& line) { return line->find(text) != std::string::npos; };
  const auto deadline = steady_clock::now() + timeout;
  // Waits in slices of at most 100 ms to notice the program's end long before a 20 s limit. Lines
  // that do not match are used up: a later call cannot find them, though `allLines` still has
  // them.
  for (auto left = timeout; left > 0ms; left = duration_cast<milliseconds>(deadline - steady_clock::now())) {
    if (auto line = state_->outputLines.take(std::min(left, milliseconds(100)))) {
      if (matches(line)) return line;
      continue;
    }
    if (!status_) status_ = state_->ended.take(0ms);
    if (!status_) continue;
    // Its end is reported only after all it wrote was read: what is left is
    // already queued, and no more comes.
    while (auto line = state_->outputLines.take(0ms)) {
      if (matches(line)) return line;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<int> SpawnedProgram::awaitEnd(std::chrono::milliseconds timeout) {
  if (!status_) status_ = state_->ended.take(timeout);
  return status_;
}

// Bytes on either stream restart the quiet time. The end is polled in slices of 100 ms, so a
// shorter `quiet` still waits one slice.
std::optional<int> SpawnedProgram::awaitEndWhileWriting(std::chrono::milliseconds quiet) {
  auto received = [&] {
    std::lock_guard lock(state_->mutex);
    return state_->received;
  };
  std::size_t seen = received();
  auto lastWrite = std::chrono::steady_clock::now();
  while (!status_) {
    status_ = state_->ended.take(std::chrono::milliseconds(100));
    const auto now = std::chrono::steady_clock::now();
    if (const std::size_t count = received(); count != seen) {
      seen = count;
      lastWrite = now;
    } else if (!status_ && now - lastWrite >= quiet) {
      break;
    }
  }
  return status_;
}

pid_t SpawnedProgram::pid() const { return command_ ? command_->pid() : -1; }

bool SpawnedProgram::signal(int number) { return command_ && command_->signal(number); }

// Standard output comes first, then standard error; the order in which the two were written
// relative to each other is not kept.
std::vector<std::string> SpawnedProgram::allLines() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> lines = state_->output.lines;
  lines.insert(lines.end(), state_->error.lines.begin(), state_->error.lines.end());
  return lines;
}

std::vector<std::string> SpawnedProgram::errorLines() const {
  std::lock_guard lock(state_->mutex);
  return state_->error.lines;
}

}  // namespace vessora::testing
