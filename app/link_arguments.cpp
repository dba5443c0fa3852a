#include "app/link_arguments.h"

#include <string.h>

namespace vessora {

std::vector<std::string> takeLinkArguments(int argc, char** argv) {
  std::vector<std::string> links(argv + 1, argv + argc);
  // Overwritten in place: the kernel shows whatever this memory holds, and
  // a zeroed argument reads as an empty one.
  for (int i = 1; i < argc; ++i) ::explicit_bzero(argv[i], ::strlen(argv[i]));
  return links;
}

}  // namespace vessora
