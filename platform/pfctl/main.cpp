#include <malloc.h>

#include <iostream>

#include "platform/pfctl/nftables.h"
#include "platform/pfctl/pfctl_tool.h"

int main(int argc, char** argv) {
  // The nftables library makes a hash table of 128 kB for every cache it
  // builds, several for each command, and frees it again. At that size the
  // allocator would map fresh pages for each and unmap them on free: page
  // faults and unmaps were most of a filter change's time. Kept in the heap,
  // the pages of one table serve the next.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  vessora::pf::Nftables::closeSocketsApart();
  return vessora::pf::runPfctl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
