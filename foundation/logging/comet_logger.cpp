/*
 * Passes each log call to the sinks that implement the matching interface. The public methods
 * prepare their arguments, redacting parameters and dropping extra data below level debug, and
 * then `fanOut` picks the sinks from a snapshot of the list and calls them one by one. `append`
 * replaces the list instead of changing it, so a call already under way keeps the list it started
 * with. Store failures and diagnostic lines enter through hooks set up when the shared logger is
 * made.
 */
#include "foundation/logging/comet_logger.h"

#include "foundation/store/core_data_context.h"

namespace vessora {
namespace {

// `error` leaves the switch for the final return, so a value outside the enumeration also reads as
// "error" and the function always returns a text.
const char* levelName(diagnostics::Level level) {
  switch (level) {
    case diagnostics::Level::debug:
      return "debug";
    case diagnostics::Level::info:
      return "info";
    case diagnostics::Level::warning:
      return "warning";
    case diagnostics::Level::error:
      break;
  }
  return "error";
}

}  // namespace

CometLogger& CometLogger::shared() {
  // Never deleted, because both hooks hold the raw pointer and may fire as late as process exit.
  // They use that pointer rather than `shared()`, which must not be re-entered while this
  // initialiser runs.
  static CometLogger* const instance = [] {
    auto* logger = new CometLogger();
    // The store sits below the logging layer, so it reports through a hook
    // rather than knowing the facade.
    setSaveFailureReporter([logger](const Error& failure) { logger->error(failure); });
    diagnostics::setSink([logger](diagnostics::Level level, std::string_view subsystem, std::string_view text) {
      logger->diagnostic(level, subsystem, text);
    });
    return logger;
  }();
  return *instance;
}

void CometLogger::append(Loggers loggers) {
  // Copy, extend, publish: the published list is never modified, so readers need no lock. Load and
  // store are separate steps, so appends must come one at a time.
  auto grown = std::make_shared<Loggers>(*loggers_.load());
  grown->insert(grown->end(), std::make_move_iterator(loggers.begin()), std::make_move_iterator(loggers.end()));
  loggers_.store(std::move(grown));
}

template <typename Kind, typename Call>
void CometLogger::fanOut(const Call& call) const {
  // Holding this pointer keeps the list and its sinks alive until the last call returns, even if
  // `append` publishes a new list meanwhile. No lock is held, so a sink may itself log.
  const auto loggers = loggers_.load();
  std::vector<Kind*> kept;
  for (const auto& logger : *loggers) {
    if (auto* sink = dynamic_cast<Kind*>(logger.get())) kept.push_back(sink);
  }
  for (auto* sink : kept) call(*sink);
}

void CometLogger::error(const Error& error) {
  fanOut<ErrorComet>([&](ErrorComet& sink) { sink.error(error); });
}

void CometLogger::event(const std::string& name, const LogParameters& parameters,
                        const std::optional<LogParameters>& extra) {
  const LogParameters safe = redactingSecrets(parameters);
  std::optional<LogParameters> passedExtra;
  // Extra data is redacted too, but only when it will be passed on.
  if (extra && level() == CometLogLevel::debug) passedExtra = redactingSecrets(*extra);
  fanOut<EventComet>([&](EventComet& sink) { sink.event(name, safe, passedExtra); });
}

void CometLogger::request(const net::Request& request) {
  fanOut<NetworkComet>([&](NetworkComet& sink) { sink.request(request); });
}

void CometLogger::response(const net::URLResponse& response, const std::optional<std::string>& data) {
  fanOut<NetworkComet>([&](NetworkComet& sink) { sink.response(response, data); });
}

void CometLogger::vpnError(const std::string& label, const Error& error) {
  fanOut<VPNComet>([&](VPNComet& sink) { sink.vpnError(label, error); });
}

void CometLogger::vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                           const std::optional<std::string>& extra) {
  std::optional<LogParameters> safe;
  // Absent parameters stay absent instead of becoming an empty dictionary, since a sink may treat
  // the two differently.
  if (parameters) safe = redactingSecrets(*parameters);
  const std::optional<std::string> passedExtra = level() == CometLogLevel::debug ? extra : std::nullopt;
  fanOut<VPNComet>([&](VPNComet& sink) { sink.vpnEvent(label, safe, passedExtra); });
}

void CometLogger::diagnostic(diagnostics::Level level, std::string_view subsystem, std::string_view text) {
  if (level == diagnostics::Level::debug && this->level() != CometLogLevel::debug) return;
  const std::string name(subsystem);
  const LogParameters parameters{{"level", levelName(level)}, {"message", std::string(text)}};
  bool taken = false;
  fanOut<EventComet>([&](EventComet& sink) {
    // Set by a sink's presence, whatever it does with the line. `fanOut` runs on this thread, so
    // the flag is final when it is read below.
    taken = true;
    sink.event(name, parameters, std::nullopt);
  });
  if (!taken) diagnostics::writeToStandardError(subsystem, text);
}

}  // namespace vessora
