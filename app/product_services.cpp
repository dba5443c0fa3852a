#include "app/product_services.h"

#include "account/session.h"
#include "foundation/logging/comet_logger.h"

namespace vessora {

ProductServices::ProductServices()
    : deployment{ApiSettings::shared(),   ShellSettings::shared(),       AccountScreenSettings::shared(),
                 PushSettings::shared(),  PreferencesSettings::shared(), IKEv2Settings::shared(),
                 UpdateSettings::shared(), CrashReportSettings::shared()},
      logger(CometLogger::shared()) {}

bool ProductServices::isSignedIn() const { return session && session->currentRecord().has_value(); }

}  // namespace vessora
