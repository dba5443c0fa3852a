/*
 * Checks the installed hive and replaces it when needed, as a chain of callbacks that ends in
 * complete. navigate starts with check or install; check asks for the version and decide acts on
 * the client's state; install replaces the hive and comes back to check with `reinstalled` set.
 * Pending callbacks hold the flow weakly, so a flow released meanwhile goes no further.
 */
#include "vpn/helper_link/hive_check_flow.h"

#include "foundation/logging/comet_logger.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/helper_link/vessora_uninstaller_client.h"

namespace vessora {
namespace {

constexpr double kStartDelay = 2.0;

}  // namespace

std::shared_ptr<HiveCheckFlow> HiveCheckFlow::make(Parts parts, std::weak_ptr<HiveCheckFlowOutput> output) {
  VESSORA_ASSERT_MAIN_QUEUE();
  return std::shared_ptr<HiveCheckFlow>(new HiveCheckFlow(std::move(parts), std::move(output)));
}

void HiveCheckFlow::navigate(Request request) {
  VESSORA_ASSERT_MAIN_QUEUE();
  dispatch::Queue::main().asyncAfter(dispatch::seconds(kStartDelay), [weakSelf = weak_from_this(), request] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (request == Request::install) return self->install();
    self->check(false);
  });
}

void HiveCheckFlow::check(bool reinstalled) {
  // The wait screen belongs to the main queue; a check after an install
  // comes from another thread.
  dispatch::Queue::main().async([output = output_] {
    if (auto screen = output.lock()) screen->showWaitScreen();
  });
  auto client = parts_.hiveClient();
  client->connect();
  // The result is ignored because decide goes by the state the client is left in.
  client->checkVersion()->observe([weakSelf = weak_from_this(), weakClient = std::weak_ptr<VessoraHiveClient>(client),
                                   reinstalled](const Result<Void>&) {
    auto self = weakSelf.lock();
    auto client = weakClient.lock();
    if (self && client) self->decide(client, reinstalled);
  });
}

void HiveCheckFlow::decide(const std::shared_ptr<VessoraHiveClient>& client, bool reinstalled) {
  switch (client->state()) {
    // Another check is under way; its own answer decides.
    case XPCClientState::initializing: return;
    // A first check that finds requireUpdate goes to install; the check after that install passes
    // true here and ends in fail, which breaks the loop.
    case XPCClientState::requireUpdate: return reinstalled ? fail() : install();
    default: return complete();
  }
}

void HiveCheckFlow::install() {
  auto uninstaller = parts_.uninstallerClient();
  auto hive = parts_.hiveClient();
  std::weak_ptr<HiveCheckFlow> weakSelf = weak_from_this();
  // A failure in one step skips the later ones and reaches the observer, so the old hive is not
  // removed when the uninstaller could not be installed.
  uninstaller->install()
      ->flatMap([](const std::shared_ptr<VessoraUninstallerClient>& installed) {
        installed->connect();
        return installed->uninstall();
      })
      ->flatMap([weakHive = std::weak_ptr<VessoraHiveClient>(hive)](const Void&) {
        if (auto hive = weakHive.lock()) return hive->install();
        return Future<std::shared_ptr<XPCCommonClient>>::withError(XPCCommonClientError::unowned());
      })
      ->observe([weakSelf, uninstaller](const Result<std::shared_ptr<XPCCommonClient>>& installed) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (installed.isFailure()) return self->fail();
        self->check(true);
      });
}

// A failed flow still completes, so the screen is not left waiting; only the logged event sets it
// apart.
void HiveCheckFlow::fail() {
  if (parts_.logger) parts_.logger->event("Hive", {}, std::nullopt);
  complete();
}

void HiveCheckFlow::complete() {
  // The block holds the output and not the flow, so the screen is told even if the flow is
  // released before the block runs.
  dispatch::Queue::main().async([output = output_] {
    if (auto screen = output.lock()) screen->hiveCheckCompleted();
  });
}

}  // namespace vessora
