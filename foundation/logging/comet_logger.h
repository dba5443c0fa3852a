#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/logging/comet.h"
#include "platform/base/diagnostics.h"

namespace vessora {

// Only `debug` changes anything: it lets extra data through to the sinks.
enum class CometLogLevel { off, error, info, debug };

// Where every component sends its diagnostics. Each call goes, on the
// caller's thread and in list order, to the sinks that implement its kind.
// Parameters whose names mark a secret are redacted on the way, so no
// sink can store or send one.
class CometLogger final : public ErrorComet, public EventComet, public NetworkComet, public VPNComet {
 public:
  using Loggers = std::vector<std::shared_ptr<Comet>>;

  // Made on first use with level info and no sinks; it also routes the
  // object store's save failures to `error` and serves the diagnostics seam
  // (see `diagnostic`).
  static CometLogger& shared();

  CometLogger() = default;

  CometLogLevel level() const { return level_.load(); }
  void setLevel(CometLogLevel level) { level_.store(level); }

  // Sinks are only ever added, during launch.
  void append(Loggers loggers);
  Loggers loggers() const { return *loggers_.load(); }

  void error(const Error& error) override;
  void event(const std::string& name, const LogParameters& parameters,
             const std::optional<LogParameters>& extra) override;
  void request(const net::Request& request) override;
  void response(const net::URLResponse& response, const std::optional<std::string>& data) override;
  void vpnError(const std::string& label, const Error& error) override;
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>& extra) override;

  // A line from code below the facade, as an event named for its subsystem
  // with the line's level and text; debug lines pass only at level debug.
  // Not an error: errors become crash reports, and a failing crash report
  // reports a line itself. A line no sink takes goes to standard error.
  void diagnostic(diagnostics::Level level, std::string_view subsystem, std::string_view text);

 private:
  template <typename Kind, typename Call>
  void fanOut(const Call& call) const;

  std::atomic<CometLogLevel> level_ = CometLogLevel::info;
  std::atomic<std::shared_ptr<const Loggers>> loggers_ = std::make_shared<const Loggers>();
};

}  // namespace vessora
