/*
 * Sets up the shared service set before the launch steps fill it: the deployment's sections are
 * read in the constructor and the shared logger is bound, while the other members keep their
 * in-class defaults.
 */
#include "app/product_services.h"

#include "account/session.h"
#include "foundation/logging/comet_logger.h"
#include "platform/settings/deployment_settings.h"

namespace vessora {
namespace {

// Each section read once, here; a section left out keeps its defaults.
ProductServices::Deployment readDeployment() {
  // The braces below fill Deployment by position, so their order must follow its field order.
  const auto& file = settings::DeploymentSettings::shared();
  return {ApiSettings::shared(),
          file.sectionOr<ShellSettings>("application", {}),
          file.sectionOr<AccountScreenSettings>("account", {}),
          file.sectionOr<PushSettings>("push", {}),
          file.sectionOr<PreferencesSettings>("preferences", {}),
          file.sectionOr<IKEv2Settings>("ikev2", {}),
          file.sectionOr<UpdateSettings>("update", {}),
          file.sectionOr<CrashReportSettings>("crashReports", {}),
          file.sectionOr<HelperLinkSettings>("helpers", {}),
          file.sectionOr<OpenVPNSettings>("openVPN", {})};
}

}  // namespace

ProductServices::ProductServices() : deployment(readDeployment()), logger(CometLogger::shared()) {}

// The session is tested first, so asking before it has been made answers false.
bool ProductServices::isSignedIn() const { return session && session->currentRecord().has_value(); }

}  // namespace vessora
