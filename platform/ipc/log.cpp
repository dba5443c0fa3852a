#include "platform/ipc/log.h"

#include <cstdio>
#include <string>

namespace vessora::ipc::detail {

void log(std::string_view text) {
  std::string line = "ipc: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace vessora::ipc::detail
