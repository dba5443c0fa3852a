/*
 * Passes the arguments after the program name to runDscacheutil and exits with its status.
 */
#include <iostream>

#include "platform/dscacheutil/dscacheutil_tool.h"

int main(int argc, char** argv) {
  using namespace vessora::dscache;
  return runDscacheutil(std::vector<std::string>(argv + 1, argv + argc), thisSystem(), std::cout, std::cerr);
}
