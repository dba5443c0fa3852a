/*
 * Keeps events as JSON files in a cache folder and delivers them from there, so that they outlast
 * the process. A start checks the options, puts a client in a global slot, installs the crash
 * handler and then kicks the courier to send what earlier runs left. A captured event is written
 * first and sent second; a crash is written by the handler and goes out after a later start. The
 * slot's mutex guards just the pointer, and callers work on their own shared copy of it.
 */
#include "platform/telemetry/crash_reporter.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "platform/base/diagnostics.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/uuid.h"
#include "platform/net/http_client.h"
#include "platform/system/atomic_file.h"
#include "platform/system/user_directories.h"
#include "platform/telemetry/courier.h"
#include "platform/telemetry/crash_handler.h"
#include "platform/telemetry/dsn.h"
#include "platform/telemetry/signal_safe_text.h"
#include "platform/telemetry/timestamp.h"

namespace vessora::telemetry {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kClientName = "vessora.telemetry/1.0";

const char* levelName(EventLevel level) {
  switch (level) {
    case EventLevel::none: return "none";
    case EventLevel::debug: return "debug";
    case EventLevel::info: return "info";
    case EventLevel::warning: return "warning";
    case EventLevel::error: return "error";
    case EventLevel::fatal: return "fatal";
  }
  // Reached only by a value outside the enumerators, for instance one made by a cast.
  return "error";
}

std::string eventIdentifier() {
  std::string id;
  // Dropping the four hyphens of a 36-character UUID leaves 32 digits. The cast matters because
  // tolower is undefined for negative values.
  for (char c : UUID().string()) {
    if (c != '-') id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return id;
}

bool sampledIn(double rate) {
  if (rate >= 1.0) return true;
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The draw lies in [0, 1), so a rate of 0 keeps nothing and 0.25 keeps about a quarter. Each
  // thread has its own generator, as a shared one would need a lock.
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator) < rate;
}

// Text the options bring in may be any bytes; the service takes UTF-8.
std::string serialized(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An empty file gives an empty string, not nullopt: inserting no characters marks the output
// stream as failed, but its text can still be read.
std::optional<std::string> contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What sending needs, shared with the courier's storage so a round still
// running when the client is closed finds it alive.
struct Setup {
  CrashReporterOptions options;
  Dsn dsn;

  bool tells(DiagnosticLevel level) const {
    // none is tested apart so that it silences every level, wherever it stands in the order.
    return options.diagnosticLevel != DiagnosticLevel::none && level <= options.diagnosticLevel;
  }
  void diagnose(DiagnosticLevel level, const std::string& text) const {
    if (!tells(level)) return;
    const auto seam = level == DiagnosticLevel::error     ? diagnostics::Level::error
                      : level == DiagnosticLevel::warning ? diagnostics::Level::warning
                                                          : diagnostics::Level::debug;
    diagnostics::report(seam, "telemetry", text);
  }

  // Holds what is known before anything happens, since the crash handler needs it prepared ahead.
  // The time and the message are added later, by capture or by the handler.
  Json event(const std::string& id, EventLevel level) const {
    Json body = {{"event_id", id},
                 {"level", levelName(level)},
                 {"platform", "native"},
                 {"environment", options.environment},
                 {"sdk", {{"name", kClientName}}}};
    if (options.release) body["release"] = *options.release;
    return body;
  }

  std::vector<Courier::Item> pending() const {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(options.cacheFolder, error)) {
      // A report the crash handler is still writing ends in ".tmp" and is passed over until it has
      // been renamed.
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory order is unspecified. The names put the event's time before its id, so sorting
    // them serves the oldest-first order the courier expects.
    std::sort(files.begin(), files.end());
    std::vector<Courier::Item> items;
    // Parsing the address loads the transfer library: the round every start
    // makes usually finds nothing, and the launch would wait on that loading.
    if (files.empty()) return items;
    auto url = net::URL::parse(dsn.storeEndpoint());
    if (!url) return items;
    for (const auto& file : files) {
      auto body = contents(file);
      // An unreadable file is left where it is and does not hold up the others.
      if (!body) continue;
      net::Request request(*url, 30.0);
      request.httpMethod = "POST";
      request.body = std::move(*body);
      request.headers.set("Content-Type", "application/json");
      request.headers.set("X-Report-Auth", "key=" + dsn.publicKey + ", client=" + kClientName);
      // The full path serves as the id, which is what remove gets back after delivery.
      items.push_back({file.string(), std::move(request)});
    }
    return items;
  }

  void remove(const std::string& file) const {
    std::error_code ignored;
    // A failure is tolerated here: the courier remembers the id for the rest of its round, and the
    // file comes up again in the next one.
    fs::remove(file, ignored);
    diagnose(DiagnosticLevel::verbose, "sent " + fs::path(file).filename().string());
  }
};

class Client {
 public:
  Client(std::shared_ptr<const Setup> setup, net::HttpClient& http) : setup_(std::move(setup)) {
    // The callbacks hold the setup and not this client, so a round still under way can use them
    // after the client is gone.
    courier_ = Courier::make(
        "telemetry.crash",
        {[setup = setup_] { return setup->pending(); }, [setup = setup_](const std::string& id) { setup->remove(id); }},
        http, setup_->options.retryInterval);
  }

  const Setup& setup() const { return *setup_; }

  std::string capture(const CrashEvent& event) {
    const auto& options = setup_->options;
    // An empty id tells the caller that no event was kept, be it through sampling or a failed
    // write.
    if (!sampledIn(options.sampleRate)) {
      setup_->diagnose(DiagnosticLevel::debug, "event left out by sampling");
      return {};
    }
    // One reading serves both the body's timestamp and the file name, so the two agree.
    const auto now = dispatch::date();
    const std::string id = eventIdentifier();
    Json body = setup_->event(id, event.level);
    body["timestamp"] = utcTimestamp(now);
    body["message"] = event.message;
    char name[kEventFileNameCapacity];
    writeEventFileName(name, std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), id);
    const fs::path file = options.cacheFolder / name;
    // Written in one step because a round may be listing the folder on the courier's queue at this
    // moment.
    if (!system::writeFileAtomically(file, serialized(body), 0600)) {
      setup_->diagnose(DiagnosticLevel::error, "cannot keep event " + id);
      return {};
    }
    setup_->diagnose(DiagnosticLevel::verbose, "captured event " + id);
    courier_->kick();
    return id;
  }

  // Crashes are sampled once per start: the handler cannot draw lots.
  void watchForCrashes() {
    if (!sampledIn(setup_->options.sampleRate)) {
      setup_->diagnose(DiagnosticLevel::debug, "crashes left out by sampling");
      return;
    }
    // Chosen now, since the handler must not allocate. One id is enough because an installation
    // writes at most one report.
    const std::string id = eventIdentifier();
    // The handler removes the closing brace of this object and appends its own members. An empty
    // last text makes it print nothing.
    installCrashHandler({setup_->options.cacheFolder, id, serialized(setup_->event(id, EventLevel::fatal)),
                         setup_->tells(DiagnosticLevel::verbose) ? "[telemetry] captured crash " + id + "\n" : ""});
  }

  void resend() { courier_->kick(); }
  bool flush(std::chrono::milliseconds timeout) { return courier_->flush(timeout); }

 private:
  std::shared_ptr<const Setup> setup_;
  std::shared_ptr<Courier> courier_;
};

struct ClientSlot {
  Mutex mutex;
  std::shared_ptr<Client> client VESSORA_GUARDED_BY(mutex);
};

ClientSlot& clientSlot() {
  // Allocated and not deleted, so the slot stays usable while other static objects are being
  // destroyed.
  static auto* slot = new ClientSlot;
  return *slot;
}

std::shared_ptr<Client> currentClient() {
  MutexLock lock(clientSlot().mutex);
  // The copy keeps the client alive for the caller even if close empties the slot meanwhile.
  return clientSlot().client;
}

}  // namespace

bool CrashReporter::start(const Configure& configure) { return start(configure, net::HttpClient::shared()); }

bool CrashReporter::start(const Configure& configure, net::HttpClient& http) {
  CrashReporterOptions options;
  if (configure) configure(options);
  // Comes before the checks, so a start that fails also leaves the earlier client closed.
  close();
  auto dsn = Dsn::parse(options.dsn);
  // The options are asked directly because no Setup exists yet to report through.
  const bool verbose = options.diagnosticLevel != DiagnosticLevel::none;
  if (!dsn) {
    if (verbose) {
      diagnostics::report(diagnostics::Level::warning, "telemetry",
                          "crash reports off: the DSN is missing or malformed");
    }
    return false;
  }
  if (options.cacheFolder.empty() || !system::createDirectories(options.cacheFolder, 0700)) {
    if (verbose) {
      diagnostics::report(diagnostics::Level::warning, "telemetry", "crash reports off: no folder to keep them in");
    }
    return false;
  }
  // A process killed while keeping an event leaves its partial file behind.
  system::removeAbandonedPartialFiles(options.cacheFolder);
  // options is moved from here; anything later has to read the settings through client->setup().
  auto client = std::make_shared<Client>(std::make_shared<const Setup>(Setup{std::move(options), std::move(*dsn)}), http);
  client->setup().diagnose(DiagnosticLevel::debug, "crash reports go to " + client->setup().dsn.authority);
  {
    MutexLock lock(clientSlot().mutex);
    clientSlot().client = client;
  }
  // Uses the local pointer, as another thread may already have changed the slot.
  client->watchForCrashes();
  // Whatever an earlier launch could not deliver goes out now.
  client->resend();
  return true;
}

void CrashReporter::close() {
  // Needed apart from dropping the client, because the handler works from its own prepared data
  // and would otherwise go on writing reports.
  removeCrashHandler();
  std::shared_ptr<Client> old;
  {
    MutexLock lock(clientSlot().mutex);
    // Swapped out under the lock but released after it, so the client is not destroyed with the
    // mutex held. Files not yet delivered stay for the next start.
    old.swap(clientSlot().client);
  }
}

bool CrashReporter::isEnabled() { return currentClient() != nullptr; }

std::string CrashReporter::capture(const CrashEvent& event) {
  auto client = currentClient();
  return client ? client->capture(event) : std::string();
}

bool CrashReporter::flush(std::chrono::milliseconds timeout) {
  auto client = currentClient();
  // Without a client there is nothing to wait for, which counts as success.
  return client ? client->flush(timeout) : true;
}

}  // namespace vessora::telemetry
