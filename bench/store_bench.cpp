// Writing 10,000 log records through a child context and the whole save
// chain into the file, beside the floor: the same rows inserted straight into
// SQLite in one transaction with one prepared statement. Opening and closing
// the file are outside the timing on both sides. Real time is the figure to
// read on a quiet machine: the chain's work runs on the contexts' queues,
// which the CPU column (the benchmark thread only) does not see. On a busy
// one, where every hand-off between the queues waits its turn for a core,
// read `process_ms`: the processor time of every thread in the timed part.
// `page_faults` counts the memory the timed part had to fault in. The chain's
// processor time is also split by step: making the records in the child
// (`make_ms`), the child's save into the main context (`child_ms`), the main
// context's into the root (`main_ms`), the root's into the file (`root_ms`).
//
// `BM_SaveChain` and `BM_RawSqlite` share a process, and each leaves its heap
// to the next: the floor ran cheaper or dearer with what the chain left
// behind, so the ratio of their medians swung between 1.43 and 1.72 from one
// sitting to the next.
// `BM_ChainOverSqlite` is the comparison to read: each of its iterations
// starts this program twice more, once for each side (`--side=chain`,
// `--side=sqlite`), in alternating order, both on the same one core, and
// each side warms up and then times its runs in a fresh process. The
// SQLite side writes with the store's own settings (pages, log, flushes, no
// count of memory, a connection of one thread), its like-for-like floor. Both sides keep the
// memory a run gave back for the next (see keepFreedMemory). It reports the
// medians of the sides' processor times and page faults and of the pairs'
// ratios, with the ratios' range, and the performance table's row.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_table.h"
#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "platform/dispatch/main_run_loop.h"

namespace {

using namespace vessora;
namespace fs = std::filesystem;

constexpr int kRecords = 10'000;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "store_bench_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(folder_); }
  fs::path file(int n) const { return folder_ / ("s" + std::to_string(n) + ".sql"); }

 private:
  fs::path folder_;
};

// Processor time of the whole process, in milliseconds.
double processMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Sums the processor time and page faults of the timed parts of a
// benchmark's iterations.
class ProcessTime {
 public:
  void resume() {
    started_ = processMs();
    faultsAtStart_ = pageFaults();
  }
  void pause() {
    total_ += processMs() - started_;
    faults_ += pageFaults() - faultsAtStart_;
  }
  void report(benchmark::State& state) const {
    state.counters["process_ms"] = benchmark::Counter(total_, benchmark::Counter::kAvgIterations);
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults_), benchmark::Counter::kAvgIterations);
  }

 private:
  double started_ = 0;
  double total_ = 0;
  long faultsAtStart_ = 0;
  long faults_ = 0;
};

// Sums the processor time of the steps of a timed part, each ended by `end`.
class StepTimes {
 public:
  explicit StepTimes(std::vector<std::string> names) : names_(std::move(names)), totals_(names_.size()) {}
  void begin() {
    step_ = 0;
    last_ = processMs();
  }
  void end() {
    const double now = processMs();
    totals_[step_++] += now - last_;
    last_ = now;
  }
  const std::vector<double>& totals() const { return totals_; }
  void report(benchmark::State& state) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      state.counters[names_[i]] = benchmark::Counter(totals_[i], benchmark::Counter::kAvgIterations);
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<double> totals_;
  std::size_t step_ = 0;
  double last_ = 0;
};

store::Date dateOf(int i) { return store::Date{std::chrono::seconds(1'700'000'000 + i)}; }
std::string labelOf(int i) { return "label " + std::to_string(i); }
const std::string kPayload = "method = GET; url = https://example.invalid/api/v1/servers; status = 200";

// The timed part of one save of the chain, into a coordinator opened on a
// new file; each step's processor time ends in `steps`.
void saveChain(CoreDataCoordinator& coordinator, StepTimes& steps) {
  steps.begin();
  auto child = coordinator.newChildContext();
  for (int i = 0; i < kRecords; ++i) {
    auto record = child->insert<LogRecord>();
    record->setDate(dateOf(i));
    record->setLabel(labelOf(i));
    record->setPayload(kPayload);
    record->setTag("NETWORK");
    record->setUuid("launch");
  }
  steps.end();
  child->performAndWait([&] { saveOrPrintError(*child); });
  steps.end();
  coordinator.save();
  steps.end();
  coordinator.privateManagedObjectContext()->performAndWait([] {});
  steps.end();
  // The main context's change notice is part of the work.
  dispatch::MainRunLoop::runUntilIdle();
  child.reset();
}

std::shared_ptr<CoreDataCoordinator> openChain(const fs::path& file) {
  auto coordinator = CoreDataCoordinator::create(applicationModel(), file, false);
  coordinator->mainContext();
  return coordinator;
}

const std::vector<std::string> kChainSteps = {"make_ms", "child_ms", "main_ms", "root_ms"};

void BM_SaveChain(benchmark::State& state) {
  Scratch scratch;
  ProcessTime time;
  StepTimes steps(kChainSteps);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto coordinator = openChain(scratch.file(run++));
    state.ResumeTiming();
    time.resume();
    saveChain(*coordinator, steps);
    time.pause();
    state.PauseTiming();
    coordinator.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  time.report(state);
  steps.report(state);
}
BENCHMARK(BM_SaveChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// One log record saved on the main thread while the root context still
// writes the save just before it, as the log's sinks do in a burst of
// events: the timed part is the second save, which waits for the root
// context's lock. The save before holds one record, or `first` of them,
// enough to pass the log's fold-back threshold.
void BM_SaveRightAfterSave(benchmark::State& state) {
  const auto first = static_cast<int>(state.range(0));
  Scratch scratch;
  auto coordinator = CoreDataCoordinator::create(applicationModel(), scratch.file(0), false);
  auto root = coordinator->privateManagedObjectContext();
  coordinator->mainContext();
  int written = 0;
  const auto save = [&](int records, const char* tag) {
    auto child = coordinator->newChildContext();
    for (int i = 0; i < records; ++i) {
      auto record = child->insert<LogRecord>();
      record->setDate(dateOf(written));
      record->setLabel(labelOf(written++));
      record->setPayload(kPayload);
      record->setTag(tag);
      record->setUuid("launch");
    }
    child->performAndWait([&] { saveOrPrintError(*child); });
    coordinator->save();
  };
  for (auto _ : state) {
    state.PauseTiming();
    save(first, "NETWORK");
    state.ResumeTiming();
    save(1, "Event");
    state.PauseTiming();
    root->performAndWait([] {});
    dispatch::MainRunLoop::runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveRightAfterSave)->ArgName("first")->Arg(1)->Arg(kRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

// How the floor's file is set up: SQLite's defaults (a rollback journal,
// flushed at every commit, 4 KB pages, SQLite's count of its memory kept),
// the store's own settings (16 KB pages, a write-ahead log folded back at
// 1 MB, no count of memory), or the store's with
// the log never folded back into the file. The store's own settings are the
// like-for-like floor: the 10,000 rows pass its fold-back threshold, so
// both it and the store write them twice, into the log and then into the
// file, where SQLite's defaults write them once into a new file and wait
// for the disk instead.
enum class Floor { defaults, asStore, noCheckpoint };

// SQLite's settings for the whole process, which hold from its next start;
// none of its files may be open.
void restartSqlite(bool countMemory) {
  sqlite3_shutdown();
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, countMemory ? 1 : 0);
  sqlite3_initialize();
}

sqlite3* openFloor(const fs::path& file, Floor floor) {
  sqlite3* db = nullptr;
  // The store's connections are each used by one thread at a time.
  sqlite3_open_v2(file.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (floor == Floor::defaults ? 0 : SQLITE_OPEN_NOMUTEX),
                  nullptr);
  if (floor != Floor::defaults) {
    sqlite3_exec(db,
                 "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                 "PRAGMA journal_size_limit=1048576",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, floor == Floor::asStore ? "PRAGMA wal_autocheckpoint=64" : "PRAGMA wal_autocheckpoint=0",
                 nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db,
               "CREATE TABLE LogRecord (Z_PK INTEGER PRIMARY KEY, date INTEGER, label TEXT, payload TEXT, "
               "tag TEXT, uuid TEXT)",
               nullptr, nullptr, nullptr);
  return db;
}

// The timed part of the floor: every row in one transaction.
void insertRows(sqlite3* db) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO LogRecord VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert, nullptr);
  for (int i = 0; i < kRecords; ++i) {
    const std::string label = labelOf(i);
    sqlite3_bind_int64(insert, 1, i + 1);
    sqlite3_bind_int64(insert, 2, std::chrono::nanoseconds(dateOf(i).time_since_epoch()).count());
    sqlite3_bind_text(insert, 3, label.data(), static_cast<int>(label.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, "NETWORK", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, "launch", -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_RawSqlite(benchmark::State& state) {
  const auto floor = static_cast<Floor>(state.range(0));
  // The store turns the count off when it opens its first file; whichever
  // of the two ran first, each floor runs with its own setting.
  restartSqlite(floor == Floor::defaults);
  Scratch scratch;
  ProcessTime time;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = openFloor(scratch.file(run++), floor);
    state.ResumeTiming();
    time.resume();
    insertRows(db);
    time.pause();
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  time.report(state);
  // As the store leaves it, for the store's runs that follow.
  restartSqlite(false);
}
BENCHMARK(BM_RawSqlite)
    ->ArgName("floor")
    ->Arg(static_cast<int>(Floor::defaults))
    ->Arg(static_cast<int>(Floor::asStore))
    ->Arg(static_cast<int>(Floor::noCheckpoint))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One side of the comparison, in a process of its own: runs to warm up,
// then timed runs.
constexpr int kWarmUpRuns = 3;
constexpr int kTimedRuns = 9;
constexpr int kPairs = 12;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double realMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Each run opens a new file and closes it, and with it SQLite's cache of its
// pages. The floor's process gave that memory back to the system at every
// close, and faulted it in afresh at the next run: some 180 faults a run,
// which took it from 9 to 15-22 ms of processor time on a busy machine and
// put it behind the chain, whose object pool keeps the top of the heap in
// use. The application keeps its one store open for its whole life, so
// neither side's figure should hold that: both keep what they free.
void keepFreedMemory() { mallopt(M_TRIM_THRESHOLD, 256 << 20); }

// Prints the medians of the timed runs' processor and real time and page
// faults, and for the chain the mean of each step's processor time, as
// `name=value` pairs.
int runSide(std::string_view side) {
  const bool chain = side == "chain";
  if (!chain && side != "sqlite") return 2;
  keepFreedMemory();
  // As the store sets SQLite up before its first file.
  if (!chain) restartSqlite(false);
  Scratch scratch;
  StepTimes steps(kChainSteps);
  std::vector<double> process, real, faults;
  for (int run = 0; run < kWarmUpRuns + kTimedRuns; ++run) {
    if (run == kWarmUpRuns) steps = StepTimes(kChainSteps);
    double startedProcess = 0, startedReal = 0;
    long startedFaults = 0;
    const auto start = [&] {
      startedFaults = pageFaults();
      startedProcess = processMs();
      startedReal = realMs();
    };
    const auto stop = [&] {
      process.push_back(processMs() - startedProcess);
      real.push_back(realMs() - startedReal);
      faults.push_back(static_cast<double>(pageFaults() - startedFaults));
    };
    if (chain) {
      auto coordinator = openChain(scratch.file(run));
      start();
      saveChain(*coordinator, steps);
      stop();
    } else {
      sqlite3* db = openFloor(scratch.file(run), Floor::asStore);
      start();
      insertRows(db);
      stop();
      sqlite3_close(db);
    }
    if (run < kWarmUpRuns) {
      process.clear();
      real.clear();
      faults.clear();
    }
  }
  std::printf("process_ms=%f real_ms=%f page_faults=%f", median(process), median(real), median(faults));
  if (chain) {
    const auto& totals = steps.totals();
    for (std::size_t i = 0; i < kChainSteps.size(); ++i) std::printf(" %s=%f", kChainSteps[i].c_str(), totals[i] / kTimedRuns);
  }
  std::printf("\n");
  return 0;
}

struct SideTimes {
  double processMs = 0;
  double realMs = 0;
  double pageFaults = 0;
};

// Runs this program for one side and reads what it printed.
std::optional<SideTimes> measureSide(const std::string& side) {
  static const std::string self = fs::canonical("/proc/self/exe").string();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  const std::string flag = "--side=" + side;
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  SideTimes times;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(out.c_str(), "process_ms=%lf real_ms=%lf page_faults=%lf", &times.processMs, &times.realMs,
                  &times.pageFaults) != 3) {
    return std::nullopt;
  }
  return times;
}

const char* const kStoreRow = "store save chain, 10,000 records (processor time)";

// The cores this program may run on.
std::vector<int> allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  }
  return cores;
}

// Keeps this program, and the sides it starts from now on, to `cores`.
void runOn(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int core : cores) CPU_SET(core, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void BM_ChainOverSqlite(benchmark::State& state) {
  std::vector<double> chain, floor, ratios, chainFaults, floorFaults;
  // The chain hands the root context's write to a worker thread, which the
  // system put on the core that made the records or on one whose caches
  // held none of them: the chain's processor time swung by a tenth with
  // that placement alone, and the floor, one thread, never moves. Both sides
  // of a pair run on the same one core, another at each pair, so that
  // neither placement nor a busier core falls to one side.
  const std::vector<int> cores = allowedCores();
  for (auto _ : state) {
    if (!cores.empty()) runOn({cores[chain.size() % cores.size()]});
    // Alternating which side goes first, so neither always meets the
    // machine as the other left it.
    const bool chainFirst = chain.size() % 2 == 0;
    auto first = measureSide(chainFirst ? "chain" : "sqlite");
    auto second = measureSide(chainFirst ? "sqlite" : "chain");
    if (!cores.empty()) runOn(cores);
    if (!first || !second) {
      state.SkipWithError("a side's process failed");
      bench::printTableRow(kStoreRow, "-", "-", 0, "<= 1.25x", bench::Verdict::invalid);
      return;
    }
    const SideTimes& ours = chainFirst ? *first : *second;
    const SideTimes& theirs = chainFirst ? *second : *first;
    chain.push_back(ours.processMs);
    floor.push_back(theirs.processMs);
    chainFaults.push_back(ours.pageFaults);
    floorFaults.push_back(theirs.pageFaults);
    ratios.push_back(ours.processMs / theirs.processMs);
  }
  state.counters["chain_ms"] = median(chain);
  state.counters["sqlite_ms"] = median(floor);
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ratio_of_medians"] = median(chain) / median(floor);
  state.counters["chain_faults"] = median(chainFaults);
  state.counters["sqlite_faults"] = median(floorFaults);
  char ours[32], peer[32];
  std::snprintf(ours, sizeof ours, "%.1f ms", median(chain));
  std::snprintf(peer, sizeof peer, "%.1f ms", median(floor));
  const double ratio = median(ratios);
  bench::printTableRow(kStoreRow, ours, peer, ratio, "<= 1.25x",
                       bench::verdictFor(ratio, 1.25));
}
BENCHMARK(BM_ChainOverSqlite)->Iterations(kPairs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--side=")) {
    return runSide(std::string_view(argv[1]).substr(std::strlen("--side=")));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
