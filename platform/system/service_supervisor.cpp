/*
 * Runs programs as supervised services, one Service record for each label. A start launches the
 * program and waits on a condition variable; the program's handlers report output and its end back
 * under the mutex, and an end schedules a relaunch on a serial queue after a delay. Each launch
 * raises a run number, and news carrying an older number is ignored. Stopping clears the wish to
 * run before it waits, so that the end it causes brings no restart.
 */
#include "platform/system/service_supervisor.h"

#include <csignal>
#include <deque>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/diagnostics.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/system/command_runner.h"
#include "platform/system/root_folders.h"

namespace vessora::system {

std::string describe(SupervisorError error) {
  switch (error) {
    case SupervisorError::cannotStart: return "service cannot be started";
    case SupervisorError::startLimit: return "service was started as often as its start limit allows";
    case SupervisorError::notReady: return "service did not come up";
    case SupervisorError::untrustedProgram: return "service program is not root's alone";
  }
  return "service failed";
}

namespace {

// Root restarts the program by its path for as long as the job lives, so
// the program and every folder above it must be beyond any other user's
// reach, or another user could swap it between two runs.
bool isTrustedProgram(const std::filesystem::path& program) {
  // The check applies only to root; for other users every program passes.
  if (::geteuid() != 0) return true;
  auto folder = openRootControlledFolder(program.parent_path());
  if (!folder) return false;
  // With O_PATH, O_NOFOLLOW opens a link itself instead of failing. Links have mode 0777 on Linux,
  // so isRootControlled refuses them by their write bits.
  Descriptor file(::openat(folder->get(), program.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return file.valid() && isRootControlled(file.get());
}

struct Service {
  ServiceSupervisor::Job job;
  std::shared_ptr<RunningCommand> command;
  // Counts runs, so that news from an earlier run is told apart.
  std::uint64_t run = 0;
  bool running = false;
  bool ready = false;
  // Cleared by halt and not set again; a later start of the label makes a new Service.
  bool wanted = true;
  // Running, or to be restarted.
  bool active = true;
  int starts = 0;
  // Times of the starts that may still count towards the start limit, oldest first.
  std::deque<dispatch::TimePoint> recentStarts;
  // Output of the current run after its last line break.
  std::string pendingOutput;
};

}  // namespace

// Shared with the programs' handlers, which hold it weakly.
struct ServiceSupervisor::State : std::enable_shared_from_this<ServiceSupervisor::State> {
  explicit State(Options options) : options(std::move(options)), queue(dispatch::Queue::serial("service-supervisor")) {}

  // Makes one attempt to start the service's program. Only a successful start is counted in
  // `starts` and `recentStarts`. The caller settles what a failure means for `active`.
  Result<Void> launch(const std::shared_ptr<Service>& service) VESSORA_REQUIRES(mutex) {
    const auto now = dispatch::now();
    // With 5 starts allowed in 10 seconds and starts at 0, 1, 2, 3 and 4 s, another at 5 s is
    // refused. At 10.5 s the first has been dropped, four remain and the start goes ahead. A start
    // exactly 10 s old still counts.
    while (!service->recentStarts.empty() && now - service->recentStarts.front() > options.startLimitInterval) {
      service->recentStarts.pop_front();
    }
    const auto& arguments = service->job.programArguments;
    if (arguments.empty()) return SupervisorError::cannotStart;
    // Said apart from a failed start, so a log shows which of the two
    // stopped the restarts.
    if (static_cast<int>(service->recentStarts.size()) >= options.startLimit) return SupervisorError::startLimit;
    if (!isTrustedProgram(arguments.front())) return SupervisorError::untrustedProgram;
    // Raised before the program starts, because the handlers carry the number of their own run.
    const auto run = ++service->run;
    std::weak_ptr<State> weakSelf = weak_from_this();
    // Each stream's lines are passed on whole, so that one stream's piece
    // never lands inside the other's line. The runner calls every handler
    // of a run on one thread.
    auto output = std::make_shared<std::string>();
    auto error = std::make_shared<std::string>();
    RunningCommand::Handlers handlers;
    handlers.output = [weakSelf, service, run, output](std::string chunk) {
      auto self = weakSelf.lock();
      if (!self) return;
      // Passed on before `heard` can wake a waiting start, and without the mutex, so programOutput
      // does not run under the lock.
      self->passOn(*output, chunk);
      self->heard(service, run, chunk);
    };
    handlers.error = [weakSelf, error](std::string chunk) {
      if (auto self = weakSelf.lock()) self->passOn(*error, chunk);
    };
    handlers.termination = [weakSelf, service, run, output, error](int) {
      auto self = weakSelf.lock();
      if (!self) return;
      // The added line break turns a leftover "no end" into the whole line "no end\n". This comes
      // before `ended`, so a stop that waits for the end returns after the last output was passed
      // on.
      for (auto* rest : {output.get(), error.get()}) {
        if (!rest->empty()) self->passOn(*rest, "\n");
      }
      self->ended(service, run);
    };
    // The mutex is held here, and `heard` and `ended` need it, so news of this run waits until the
    // fields below are set.
    auto command = RunningCommand::start(arguments.front(), {arguments.begin() + 1, arguments.end()}, handlers);
    if (!command) return SupervisorError::cannotStart;
    service->command = *command;
    service->running = true;
    service->ready = false;
    service->pendingOutput.clear();
    service->recentStarts.push_back(now);
    ++service->starts;
    return Void{};
  }

  // Adds `chunk` to a stream's `pending` text and passes on the whole lines.
  void passOn(std::string& pending, std::string_view chunk) const {
    // With "a line " pending, the chunk "in pieces\ndaemon" passes on "a line in pieces\n" and
    // leaves "daemon" pending.
    pending += chunk;
    const auto lineEnd = pending.rfind('\n');
    if (lineEnd == std::string::npos) return;
    if (options.programOutput) options.programOutput(std::string_view(pending).substr(0, lineEnd + 1));
    pending.erase(0, lineEnd + 1);
  }

  void heard(const std::shared_ptr<Service>& service, std::uint64_t run, const std::string& chunk) {
    MutexLock lock(mutex);
    if (service->run != run || service->ready) return;
    service->pendingOutput += chunk;
    // The search covers the unfinished line together with the new chunk, so "daemon re" followed
    // by "ady\n" is found. Finished lines are dropped only afterwards.
    if (service->pendingOutput.find(service->job.readyText) != std::string::npos) {
      service->ready = true;
      changed.notifyAll();
    }
    if (auto lineEnd = service->pendingOutput.rfind('\n'); lineEnd != std::string::npos) {
      service->pendingOutput.erase(0, lineEnd + 1);
    }
  }

  // Records the end of a run and decides whether another follows. Between the end and the restart
  // the service is active but has no command.
  void ended(const std::shared_ptr<Service>& service, std::uint64_t run) {
    MutexLock lock(mutex);
    if (service->run != run) return;
    service->running = false;
    service->ready = false;
    service->command.reset();
    changed.notifyAll();
    std::error_code error;
    // An error while looking up the description counts as its absence, so it too ends the
    // restarts.
    if (!service->wanted || !std::filesystem::exists(service->job.description, error)) {
      service->active = false;
      return;
    }
    queue->asyncAfter(options.restartDelay, [weakSelf = weak_from_this(), service, run] {
      auto self = weakSelf.lock();
      if (!self) return;
      MutexLock lock(self->mutex);
      // A stop or a new start may have come during the delay, so the decision to restart is
      // checked again under the mutex.
      if (!service->wanted || service->run != run || service->running) return;
      if (auto restarted = self->launch(service); !restarted) {
        // A failed relaunch is final, whatever its reason: no further attempt is scheduled.
        service->active = false;
        self->changed.notifyAll();
        diagnostics::report(diagnostics::Level::error, "service-supervisor",
                            service->job.label + " ended and is not restarted: " + restarted.error().description());
      }
    });
  }

  // Ends the service's run for good: politely, then by force.
  void halt(const std::shared_ptr<Service>& service) VESSORA_REQUIRES(mutex) {
    // Cleared before the wait below, which gives up the mutex and lets `ended` run; `ended` would
    // otherwise schedule a restart.
    service->wanted = false;
    service->active = false;
    if (!service->running) return;
    const auto run = service->run;
    auto over = [&] { return !service->running || service->run != run; };
    service->command->terminate();
    // Both waits use stopWait, so with the default of 5 seconds a stubborn program holds the
    // caller for up to about 10.
    if (changed.waitFor(mutex, options.stopWait, over)) return;
    if (service->command) service->command->signal(SIGKILL);
    changed.waitFor(mutex, options.stopWait, over);
  }

  std::shared_ptr<Service> find(const std::string& label) const VESSORA_REQUIRES(mutex) {
    auto found = services.find(label);
    return found == services.end() ? nullptr : found->second;
  }

  const Options options;
  const std::shared_ptr<dispatch::Queue> queue;
  mutable Mutex mutex;
  // Shared by all services, so a waiter may be woken by another one's change and has to test its
  // own condition.
  ConditionVariable changed;
  std::map<std::string, std::shared_ptr<Service>> services VESSORA_GUARDED_BY(mutex);
};

std::shared_ptr<ServiceSupervisor> ServiceSupervisor::make(Options options) {
  return std::shared_ptr<ServiceSupervisor>(new ServiceSupervisor(std::make_shared<State>(std::move(options))));
}

// Services are halted one after another, so the waits for stubborn programs add up.
ServiceSupervisor::~ServiceSupervisor() {
  MutexLock lock(state_->mutex);
  for (auto& [label, service] : state_->services) state_->halt(service);
}

Result<Void> ServiceSupervisor::start(Job job) {
  MutexLock lock(state_->mutex);
  auto& slot = state_->services[job.label];
  auto service = std::make_shared<Service>();
  if (slot) {
    state_->halt(slot);
    // The total carries over to the new record but the recent start times do not, so an explicit
    // start begins with a fresh start limit.
    service->starts = slot->starts;
  }
  service->job = std::move(job);
  slot = service;
  if (auto launched = state_->launch(service); !launched) {
    service->active = false;
    return launched.error();
  }
  const auto run = service->run;
  // The end of the run also ends the wait, so a program that fails at once is reported without
  // waiting out readyWait.
  state_->changed.waitFor(state_->mutex, state_->options.readyWait,
                          [&] { return service->ready || !service->running || service->run != run; });
  // Not being ready does not halt the service: restarts go on until the start limit, and a later
  // run may still come up.
  if (!service->ready || service->run != run) return SupervisorError::notReady;
  return Void{};
}

void ServiceSupervisor::stop(const std::string& label) {
  MutexLock lock(state_->mutex);
  if (auto service = state_->find(label)) {
    // Halting gives up the mutex while it waits; the local pointer keeps the record alive
    // meanwhile.
    state_->halt(service);
    state_->services.erase(label);
  }
}

bool ServiceSupervisor::awaitReady(const std::string& label, std::chrono::milliseconds wait, int starts) {
  MutexLock lock(state_->mutex);
  return state_->changed.waitFor(state_->mutex, wait, [&]() VESSORA_REQUIRES(state_->mutex) {
    // Looked up anew on each wake-up, because a start may have put a new record under the label
    // during the wait.
    auto service = state_->find(label);
    // The count tells runs apart: after a kill, asking for 2 starts is not satisfied by a first
    // run that still looks ready.
    return service && service->ready && service->starts >= starts;
  });
}

std::optional<pid_t> ServiceSupervisor::pid(const std::string& label) const {
  MutexLock lock(state_->mutex);
  auto service = state_->find(label);
  // The command is dropped when a run ends, so there is no process to name during the restart
  // delay.
  if (!service || !service->command) return std::nullopt;
  return service->command->pid();
}

bool ServiceSupervisor::active(const std::string& label) const {
  MutexLock lock(state_->mutex);
  auto service = state_->find(label);
  return service && service->active;
}

int ServiceSupervisor::starts(const std::string& label) const {
  MutexLock lock(state_->mutex);
  auto service = state_->find(label);
  // Stopping removes the record, so a stopped label counts 0 again, like an unknown one.
  return service ? service->starts : 0;
}

}  // namespace vessora::system
