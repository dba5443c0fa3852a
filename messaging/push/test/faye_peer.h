#pragma once

#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/http_client.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

// The faye server of testing/faye on 127.0.0.1, run by Node for as long as
// this object lives. Its certificates are signed by the test authority in
// `caFile()`.
class FayePeer {
 public:
  static std::filesystem::path folder() { return VESSORA_FAYE_FOLDER; }
  static std::string caFile() { return (folder() / "certificates" / "ca.pem").string(); }
  // Why the peer cannot run here, if it cannot.
  static std::optional<std::string> unavailable() {
    if (!std::filesystem::exists("/usr/bin/node")) return "Node is not installed (scripts/setup installs it)";
    if (!std::filesystem::exists(folder() / "node_modules" / "faye")) return "faye is missing: run scripts/setup";
    return std::nullopt;
  }

  // `port` 0 picks a free one.
  explicit FayePeer(std::uint16_t port = 0, const std::string& certificate = "server", bool silent = false) {
    std::vector<std::string> arguments{(folder() / "server.js").string(), "--cert", certificate, "--port",
                                       std::to_string(port)};
    if (silent) arguments.push_back("--silent");
    program_ = std::make_unique<SpawnedProgram>("/usr/bin/node", arguments);
    if (auto line = program_->awaitLine("listening ")) port_ = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
  }

  // 0 when the server did not come up.
  std::uint16_t port() const { return port_; }
  std::string endpoint() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/faye"; }
  SpawnedProgram& program() { return *program_; }

  // Ends the server at once, the way a crash would.
  void kill() {
    program_->signal(SIGKILL);
    program_->awaitEnd();
  }

  // Publishes `data` (a JSON text) on `channel` through the server's own
  // client; true once the server confirmed it.
  bool publish(const std::string& channel, const std::string& data) { return post("/publish", channel, data, 1); }
  // Publishes `count` copies as fast as the server takes them.
  bool burst(const std::string& channel, const std::string& data, int count) {
    return post("/burst", channel, data, count);
  }

 private:
  bool post(const std::string& path, const std::string& channel, const std::string& data, int count) {
    net::HttpClient client;
    client.setCAFile(caFile());
    auto url = net::URL::parse("https://127.0.0.1:" + std::to_string(port_) + path);
    net::Request request(*url, 120.0);
    request.httpMethod = "POST";
    request.body = R"({"channel":")" + channel + R"(","data":)" + data + R"(,"count":)" + std::to_string(count) + "}";
    std::promise<bool> done;
    client.start(request, {}, [&done](net::TransferOutcome outcome) {
      done.set_value(!outcome.error && outcome.response && outcome.data == "published");
    });
    return done.get_future().get();
  }

  std::unique_ptr<SpawnedProgram> program_;
  std::uint16_t port_ = 0;
};

}  // namespace vessora::testing
