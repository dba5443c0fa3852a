#include <cstdio>
#include <utility>

#include "helpers/daemon/helper_daemon.h"
#include "helpers/hive/xpc_hive_intercomm.h"
#include "intercomm/intercomm_services.h"
#include "platform/base/printable_text.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return helpers::runHelper(
      argc, argv, std::string(intercomm::kHiveServiceName),
      [](const helpers::HelperSettings& s) {
        // Lines handed up by the hive carry program output and caller
        // values; each is escaped so that it stays one line.
        XPCHiveIntercomm::shared = std::make_shared<XPCHiveIntercomm>(
            s, [](const std::string& line) { writeLogLine(stdout, line); });
        return XPCHiveIntercomm::shared->start();
      },
      [] {
        // The accept thread is joined and the shared object gone before
        // `main` returns and static objects are destroyed.
        if (auto shared = std::exchange(XPCHiveIntercomm::shared, nullptr)) helpers::stopListening(shared->listener);
      });
}
