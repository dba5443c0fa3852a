#pragma once

#include "foundation/logging/comet.h"
#include "foundation/logging/log_record_writer.h"

namespace vessora {

// Records requests by URL and answers by status code under the tag "NETWORK".
// Headers and bodies are never recorded. The URL keeps its query, so the log
// shows what was asked, but loses its user part and the values of query
// parameters named like a credential, where a token or a password may travel.
class NetworkLogger final : public NetworkComet {
 public:
  NetworkLogger(const std::shared_ptr<CoreDataCoordinator>& coordinator, std::string uuid)
      : writer_(coordinator, std::move(uuid)) {}

  void request(const net::Request& request) override;
  void response(const net::URLResponse& response, const std::optional<std::string>& data) override;

  // The URL as a log shows it.
  static std::string loggableURL(const net::URL& url);

 private:
  LogRecordWriter writer_;
};

}  // namespace vessora
