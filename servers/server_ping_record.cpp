/*
 * Grades a latency and stores it in the shared server; the bounds are exclusive, so exactly 0.12 s
 * is medium.
 */
#include "servers/server_ping_record.h"

namespace vessora {

Server::PingStatus ServerPingRecord::classify(double seconds) {
  if (seconds < 0.12) return Server::PingStatus::hight(seconds);
  if (seconds < 0.2) return Server::PingStatus::medium(seconds);
  return Server::PingStatus::low(seconds);
}

void ServerPingRecord::setLatency(double seconds) { server_->setPing(classify(seconds)); }

}  // namespace vessora
