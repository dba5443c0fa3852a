// Saves one settings change and kills itself the moment the setter returns,
// for the durability test of the settings:
//   settings_kill_program <store file> <port>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/store/database_answer.h"
#include "foundation/store/user_settings.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  vessora::UserSettings settings(vessora::DatabaseAnswer::makeCoordinator(std::filesystem::path(argv[1])));
  if (!settings.settings()) return 3;
  settings.setPort(static_cast<std::int16_t>(std::stoi(argv[2])));
  ::raise(SIGKILL);
  return 4;
}
