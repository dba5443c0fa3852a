#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/notification_center.h"
#include "platform/update/updater.h"
#include "ui/routes/coordinator_protocol.h"

namespace vessora {

// Connects the application to the updater: starts it at launch, runs a
// check when the person asks (Route.update), and answers its questions.
// Never part of the chain of screen coordinators. Main thread only, except
// the answers, which are fixed values and a posted route.
class UpdaterCoordinator final : public CoordinatorProtocol,
                                 public update::UpdaterDelegate,
                                 public std::enable_shared_from_this<UpdaterCoordinator> {
 public:
  struct Parts {
    // Where the feed is, and the key archives are checked against.
    std::string feedURL;
    std::string publicKey;
    // Makes the updater with the coordinator as its delegate.
    std::function<std::shared_ptr<update::Updater>(std::weak_ptr<update::UpdaterDelegate>)> makeController;
    // Where the quit before a relaunch is posted; callable from any thread.
    std::function<void(const Route&)> post;
  };

  static std::shared_ptr<UpdaterCoordinator> make(Parts parts);
  ~UpdaterCoordinator() override;

  bool canHandle(const Route& route) override { return route.is(Route::Case::update); }
  void start() override;
  void navigate(const Route& route) override;
  void finish(bool animated, const std::function<void()>& completion) override;

  std::string feedURLString() override { return parts_.feedURL; }
  std::string decryptionPassword() override { return parts_.publicKey; }
  void updaterWillRelaunchApplication() override;
  // Yes, always: what is installed on quit has been verified when it was
  // staged and is verified again just before it is installed.
  bool willInstallUpdateOnQuit(const update::AppcastItem&, std::function<void()>) override { return true; }

  // The controller, made on first use and kept.
  std::shared_ptr<update::Updater> standartUpdaterController();

 private:
  explicit UpdaterCoordinator(Parts parts) : parts_(std::move(parts)) {}

  Parts parts_;
  std::shared_ptr<update::Updater> standartUpdaterController_;
  dispatch::NotificationCenter::Token willTerminate_;
};

}  // namespace vessora
