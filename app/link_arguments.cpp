#include "app/link_arguments.h"

#include <string.h>

#include <cstdlib>

namespace vessora {

namespace {

// Plain memory, filled before any initializer runs: none touches it after.
char* asideText = nullptr;
std::size_t asideLength = 0;

// Overwritten in place: the kernel shows whatever this memory holds, and a
// zeroed argument reads as an empty one.
void wipe(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) ::explicit_bzero(argv[i], ::strlen(argv[i]));
}

}  // namespace

void setLinkArgumentsAside(int argc, char** argv, char**) {
  std::size_t length = 0;
  for (int i = 1; i < argc; ++i) length += ::strlen(argv[i]) + 1;
  // One block: nothing is set aside unless everything is.
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (!text) return;
  char* end = text;
  for (int i = 1; i < argc; ++i) {
    const std::size_t size = ::strlen(argv[i]) + 1;
    ::memcpy(end, argv[i], size);
    end += size;
  }
  wipe(argc, argv);
  asideText = text;
  asideLength = length;
}

std::vector<std::string> takeLinkArguments(int argc, char** argv) {
  std::vector<std::string> links;
  if (!asideText) {
    links.assign(argv + 1, argv + argc);
    wipe(argc, argv);
    return links;
  }
  for (std::size_t at = 0; at < asideLength; at += links.back().size() + 1) links.emplace_back(asideText + at);
  ::explicit_bzero(asideText, asideLength);
  std::free(asideText);
  asideText = nullptr;
  return links;
}

}  // namespace vessora
