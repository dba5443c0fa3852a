/*
 * Turns each framed request read from the link into one call on the store and writes back one
 * reply, so a message that does not decode gets paramError and the loop goes on, while a failed
 * read or write ends it.
 */
#include "platform/keychain/agent_service.h"

#include "platform/keychain/agent_wire.h"

namespace vessora::keychain::agent {

namespace {

Found answer(Backend &store, const Request &request) {
  using Operation = Request::Operation;
  switch (request.operation) {
    case Operation::open:
      store.open();
      return Found{success, {}};
    case Operation::add:
      return Found{store.add(request.attributes, request.value), {}};
    case Operation::update:
      return Found{store.update(request.query, request.value, request.accessible), {}};
    case Operation::copyMatching:
      return store.copyMatching(request.query);
    case Operation::remove:
      return Found{store.remove(request.query), {}};
  }
  // Only a value outside the enum gets here, and decodeRequest refuses those first.
  return Found{paramError, {}};
}

}  // namespace

void serve(Backend &store, int link) {
  while (const auto message = readMessage(link)) {
    const auto request = decodeRequest(*message);
    if (!writeMessage(link, encode(request ? answer(store, *request) : Found{paramError, {}}))) return;
  }
}

}  // namespace vessora::keychain::agent
