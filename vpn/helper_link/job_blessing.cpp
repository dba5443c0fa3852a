/*
 * Runs each helper install as one job on a private serial queue: the job first obtains the
 * authorization, then has the installer install the label, and completes the future with the
 * outcome.
 */
#include "vpn/helper_link/job_blessing.h"

#include "foundation/logging/comet_logger.h"
#include "platform/dispatch/queue.h"
#include "platform/system/privileged_installer.h"
#include "vpn/helper_link/sm_job_less_authorization.h"

namespace vessora {

JobBlessing::JobBlessing(std::shared_ptr<SMJobLessAuthorization> authorization,
                         std::shared_ptr<system::PrivilegedInstaller> installer, CometLogger* logger)
    : authorization_(std::move(authorization)),
      installer_(std::move(installer)),
      logger_(logger),
      queue_(dispatch::Queue::serial("helper-blessing")) {}

FuturePtr<bool> JobBlessing::bless(std::string label) {
  return Future<bool>::make([&](const Future<bool>::Complete& complete) {
    // The job copies what it uses instead of capturing this, so the blessing may go while a job
    // waits; logger is a bare pointer and must outlive the job.
    queue_->async([authorization = authorization_, installer = installer_, logger = logger_, label, complete] {
      if (!authorization->obtain()) return complete(Error(FutureError::none));
      auto installed = installer->install(label);
      if (!installed) {
        if (logger) logger->error(installed.error());
        return complete(installed.error());
      }
      complete(true);
    });
  });
}

}  // namespace vessora
