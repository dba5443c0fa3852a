#include "platform/telemetry/crash_handler.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/telemetry/signal_safe_text.h"

namespace vessora::telemetry {
namespace {

struct FatalSignal {
  int number;
  const char* name;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);
constexpr int kMaxFrames = 64;

// Everything the handler needs, made at installation: it only fills in the
// file names' reserved tails.
struct Installation {
  std::string head;  // the event's fixed members after "{", ready for more
  std::string eventId;
  std::string diagnostic;
  std::size_t folderLength = 0;
  std::string path;       // "<folder>/" and room for a file name
  std::string temporary;  // the same, with room for ".tmp" after it
  struct sigaction previous[kSignalCount] = {};
  // 0 before a report, 1 while one thread writes it, 2 after.
  std::atomic<int> progress = 0;
};

// The installation the handler uses. Installations are never freed: a
// handler that began on another thread may still read one after removal.
std::atomic<Installation*> current = nullptr;

struct Installations {
  Mutex mutex;  // also keeps installing and removing one at a time
  std::vector<std::unique_ptr<Installation>> all VESSORA_GUARDED_BY(mutex);
};

Installations& installations() {
  static auto* installations = new Installations;
  return *installations;
}

// Buffers the report and writes it out in blocks.
class ReportWriter {
 public:
  explicit ReportWriter(int fd) : fd_(fd) {}

  void put(std::string_view text) {
    for (char c : text) {
      if (used_ == sizeof buffer_) drain();
      buffer_[used_++] = c;
    }
  }
  void put(const char* begin, const char* end) { put(std::string_view(begin, static_cast<std::size_t>(end - begin))); }
  void putDecimal(unsigned long long value) {
    char digits[20];
    put(digits, writeDecimal(digits, value));
  }
  void putQuotedHex(std::uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    put("\"");
    put(digits, writeHex(digits, value));
    put("\"");
  }
  bool finish() {
    drain();
    return ok_;
  }

 private:
  void drain() {
    const char* next = buffer_;
    while (ok_ && next < buffer_ + used_) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(buffer_ + used_ - next));
      if (written > 0) {
        next += written;
      } else if (written == 0 || errno != EINTR) {
        ok_ = false;
      }
    }
    used_ = 0;
  }

  int fd_;
  char buffer_[512];
  std::size_t used_ = 0;
  bool ok_ = true;
};

// Only async-signal-safe calls from here on.
void writeReport(Installation& setup, const FatalSignal& signal, const siginfo_t* info) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  char* name = setup.path.data() + setup.folderLength;
  writeEventFileName(name, ms, setup.eventId);
  const std::size_t nameLength = std::strlen(name);
  std::memcpy(setup.temporary.data() + setup.folderLength, name, nameLength);
  std::memcpy(setup.temporary.data() + setup.folderLength + nameLength, ".tmp", sizeof ".tmp");

  const int fd = ::open(setup.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ReportWriter out(fd);
  out.put(setup.head);
  out.put("\"timestamp\":\"");
  char timestamp[kUtcTimestampLength];
  out.put(timestamp, writeUtcTimestamp(timestamp, ms));
  out.put("\",\"message\":\"Fatal signal ");
  out.put(signal.name);
  out.put(" (");
  out.putDecimal(static_cast<unsigned>(signal.number));
  out.put(")\",\"signal\":{\"name\":\"");
  out.put(signal.name);
  out.put("\",\"number\":");
  out.putDecimal(static_cast<unsigned>(signal.number));
  // The kernel's own faults carry the address that failed.
  if (info && info->si_code > 0) {
    out.put(",\"address\":");
    out.putQuotedHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  out.put("},\"stacktrace\":{\"frames\":[");
  // Innermost first, starting inside this handler.
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < count; ++i) {
    out.put(i == 0 ? "{\"instruction_addr\":" : ",{\"instruction_addr\":");
    out.putQuotedHex(reinterpret_cast<std::uintptr_t>(frames[i]));
    out.put("}");
  }
  out.put("]}}");
  const bool written = out.finish() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(setup.temporary.c_str(), setup.path.c_str()) != 0) {
    ::unlink(setup.temporary.c_str());
    return;
  }
  if (!setup.diagnostic.empty()) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, setup.diagnostic.data(), setup.diagnostic.size());
  }
}

void onFatalSignal(int number, siginfo_t* info, void*) {
  const int savedErrno = errno;
  std::size_t index = 0;
  while (index + 1 < kSignalCount && kFatalSignals[index].number != number) ++index;
  Installation* setup = current.load();
  if (setup) {
    int idle = 0;
    if (setup->progress.compare_exchange_strong(idle, 1)) {
      writeReport(*setup, kFatalSignals[index], info);
      setup->progress.store(2);
    } else {
      // Another thread is writing the report; this thread's signal must not
      // end the process before that is done.
      while (setup->progress.load() == 1) {
        timespec nap{0, 1'000'000};
        ::nanosleep(&nap, nullptr);
      }
    }
    ::sigaction(number, &setup->previous[index], nullptr);
  }
  errno = savedErrno;
  // A fault the kernel raised happens again when the handler returns, now
  // meeting the earlier disposition with its true context; a signal that
  // was sent must be sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(number);
}

// Lets the handler run when the thread's own stack is used up. One per
// thread that installs the handler, unless the thread has one already.
class AlternateStack {
 public:
  AlternateStack() {
    stack_t existing{};
    if (::sigaltstack(nullptr, &existing) == 0 && !(existing.ss_flags & SS_DISABLE)) return;
    memory_ = std::make_unique<char[]>(kSize);
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kSize;
    if (::sigaltstack(&stack, nullptr) != 0) memory_.reset();
  }
  ~AlternateStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> memory_;
};

void removeLocked() VESSORA_REQUIRES(installations().mutex) {
  Installation* setup = current.load();
  if (!setup) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i].number, &setup->previous[i], nullptr);
  current.store(nullptr);
}

}  // namespace

void installCrashHandler(CrashHandlerSetup setup) {
  MutexLock lock(installations().mutex);
  removeLocked();
  thread_local AlternateStack alternateStack;
  // The first backtrace loads the unwinder, which a signal handler must not.
  void* warmUp[1];
  ::backtrace(warmUp, 1);

  auto installation = std::make_unique<Installation>();
  installation->head = std::move(setup.fields);
  if (!installation->head.empty() && installation->head.back() == '}') installation->head.pop_back();
  if (installation->head.size() > 1) installation->head += ',';
  installation->eventId = std::move(setup.eventId);
  installation->diagnostic = std::move(setup.diagnostic);
  const std::string folder = (setup.folder / "").string();
  installation->folderLength = folder.size();
  installation->path = folder + std::string(kEventFileNameCapacity, '\0');
  installation->temporary = folder + std::string(kEventFileNameCapacity + std::strlen(".tmp"), '\0');
  // Read the dispositions before any signal can reach the handler.
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    ::sigaction(kFatalSignals[i].number, nullptr, &installation->previous[i]);
  }
  current.store(installation.get());

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (const auto& signal : kFatalSignals) ::sigaddset(&action.sa_mask, signal.number);
  for (const auto& signal : kFatalSignals) ::sigaction(signal.number, &action, nullptr);
  installations().all.push_back(std::move(installation));
}

void removeCrashHandler() {
  MutexLock lock(installations().mutex);
  removeLocked();
}

}  // namespace vessora::telemetry
