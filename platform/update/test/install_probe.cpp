// Runs an install from a plan file and kills itself (SIGKILL, as a power cut
// or the out-of-memory killer would) when it reaches the named step.
//   update-install-probe PLAN STEP
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/update/installer.h"

int main(int argc, char** argv) {
  using namespace vessora::update;
  if (argc != 3) return 2;
  std::ifstream input(argv[1]);
  std::stringstream text;
  text << input.rdbuf();
  const auto plan = InstallPlan::decode(text.str());
  if (plan.isFailure()) return 2;
  const std::string dieAt = argv[2];
  const auto outcome = installUpdate(*plan, [&](InstallStep step) {
    if (dieAt == nameOf(step)) std::raise(SIGKILL);
  });
  return outcome.isSuccess() ? 0 : 1;
}
