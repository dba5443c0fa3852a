#pragma once

#include <memory>

#include "platform/ipc/connection.h"

namespace vessora {

// Hands the link's invalidation and interruption to `client`'s handlers, then
// resumes the link. The handlers hold the client and the link weakly, so the
// link keeps neither a released client nor itself alive.
template <typename Client>
void resumeHelperLink(const std::shared_ptr<ipc::Connection>& connection, const std::weak_ptr<Client>& client,
                      void (Client::*invalidated)(const std::shared_ptr<ipc::Connection>&),
                      void (Client::*interrupted)(const std::shared_ptr<ipc::Connection>&)) {
  std::weak_ptr<ipc::Connection> weakConnection = connection;
  connection->setInvalidationHandler([client, weakConnection, invalidated] {
    if (auto self = client.lock()) ((*self).*invalidated)(weakConnection.lock());
  });
  connection->setInterruptionHandler([client, weakConnection, interrupted] {
    if (auto self = client.lock()) ((*self).*interrupted)(weakConnection.lock());
  });
  connection->resume();
}

}  // namespace vessora
