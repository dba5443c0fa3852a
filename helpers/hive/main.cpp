#include <cstdio>

#include "helpers/daemon/helper_daemon.h"
#include "helpers/hive/xpc_hive_intercomm.h"
#include "intercomm/intercomm_services.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return helpers::runHelper(argc, argv, std::string(intercomm::kHiveServiceName), [](const helpers::HelperSettings& s) {
    XPCHiveIntercomm::shared = std::make_shared<XPCHiveIntercomm>(s, [](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
    return XPCHiveIntercomm::shared->start();
  });
}
