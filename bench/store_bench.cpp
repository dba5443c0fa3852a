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
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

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

void BM_SaveChain(benchmark::State& state) {
  Scratch scratch;
  ProcessTime time;
  StepTimes steps({"make_ms", "child_ms", "main_ms", "root_ms"});
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto coordinator = CoreDataCoordinator::create(applicationModel(), scratch.file(run++), false);
    coordinator->mainContext();
    state.ResumeTiming();
    time.resume();
    steps.begin();

    auto child = coordinator->newChildContext();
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
    coordinator->save();
    steps.end();
    coordinator->privateManagedObjectContext()->performAndWait([] {});
    steps.end();
    // The main context's change notice is part of the work.
    dispatch::MainRunLoop::runUntilIdle();
    child.reset();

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
    sqlite3* db = nullptr;
    sqlite3_open(scratch.file(run++).c_str(), &db);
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
    state.ResumeTiming();
    time.resume();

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

}  // namespace

BENCHMARK_MAIN();
