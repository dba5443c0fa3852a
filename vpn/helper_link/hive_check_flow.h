#pragma once

#include <functional>
#include <memory>

namespace vessora {

class CometLogger;
class VessoraHiveClient;
class VessoraUninstallerClient;

// What the check and install flow asks of the screen that hosts it. Both
// are called on the main queue.
class HiveCheckFlowOutput {
 public:
  virtual ~HiveCheckFlowOutput() = default;
  // Shows the wait screen unless it is already up.
  virtual void showWaitScreen() = 0;
  // The flow is over, with or without a working hive: the wait screen goes
  // and the application moves on.
  virtual void hiveCheckCompleted() = 0;
};

// Makes sure the hive answers with the application's own versions, and
// otherwise replaces it: the uninstaller is installed and removes the old
// hive, the hive is installed and checked again. A flow reinstalls at most
// once: a hive that still differs afterwards (a bundle whose helper carries
// other versions than the application) ends the flow instead of looping.
class HiveCheckFlow : public std::enable_shared_from_this<HiveCheckFlow> {
 public:
  enum class Request { check, install };

  struct Parts {
    // The application's hive client (made on first use).
    std::function<std::shared_ptr<VessoraHiveClient>()> hiveClient;
    // A new uninstaller client for each install.
    std::function<std::shared_ptr<VessoraUninstallerClient>()> uninstallerClient;
    // Hears a check that failed; absent, nothing is logged.
    CometLogger* logger = nullptr;
  };

  static std::shared_ptr<HiveCheckFlow> make(Parts parts, std::weak_ptr<HiveCheckFlowOutput> output);

  // Starts the flow two seconds later, on the main queue: `check` verifies
  // first, `install` replaces the hive at once.
  void navigate(Request request);

 private:
  HiveCheckFlow(Parts parts, std::weak_ptr<HiveCheckFlowOutput> output)
      : parts_(std::move(parts)), output_(std::move(output)) {}

  // `reinstalled` tells a check that follows this flow's own install.
  void check(bool reinstalled);
  void decide(const std::shared_ptr<VessoraHiveClient>& client, bool reinstalled);
  void install();
  void fail();
  void complete();

  const Parts parts_;
  const std::weak_ptr<HiveCheckFlowOutput> output_;
};

}  // namespace vessora
