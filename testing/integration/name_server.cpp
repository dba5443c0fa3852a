/*
 * Runs a dnsmasq in a given network namespace and reduces its log to one ready flag. Constructing
 * it builds the whole command line, starts the program through ip, then blocks until the log says
 * it listens, it ends, or ten seconds pass. Failure throws nothing here: the log goes to standard
 * error and the caller has to ask for readiness. Destruction stops the program and waits for it,
 * so the object should go before its namespace does.
 */
#include "testing/integration/name_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "testing/integration/network_namespace.h"

namespace vessora::testing {

std::string NameServer::unavailableReason() {
  if (::access(kProgram, X_OK) != 0) return std::string(kProgram) + " is missing (scripts/setup installs it)";
  return {};
}

NameServer::NameServer(const NetworkNamespace& where, const std::vector<std::string>& addresses,
                       const std::vector<Record>& records) {
  // In the foreground it writes no pid file and keeps its user; its log
  // goes to standard error only, where "started" says it listens.
  std::vector<std::string> command = {kProgram,       "--no-daemon", "--conf-file=/dev/null", "--log-facility=-",
                                      "--no-resolv",  "--no-hosts",  "--no-poll",            "--bind-interfaces",
                                      "--port=53"};
  for (const auto& address : addresses) command.push_back("--listen-address=" + address);
  for (const auto& [name, address] : records) command.push_back("--host-record=" + name + "," + address);
  program_ = std::make_unique<SpawnedProgram>("/usr/sbin/ip", where.exec(command));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A wait of zero only asks whether the program has ended, so one that exits at once, say over an
  // address it cannot bind, doesn't cost the full ten seconds.
  while (!ready_ && std::chrono::steady_clock::now() < deadline && !program_->awaitEnd(std::chrono::milliseconds(0))) {
    const auto lines = program_->allLines();
    ready_ = std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.find("started") != line.npos; });
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready_) std::cerr << "the rig's name server did not start:\n" << log();
}

NameServer::~NameServer() {
  program_->signal(SIGTERM);
  program_->awaitEnd(std::chrono::seconds(10));
}

std::string NameServer::log() const {
  std::string text;
  for (const auto& line : program_->allLines()) text += "  " + line + "\n";
  return text;
}

}  // namespace vessora::testing
