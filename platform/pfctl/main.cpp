#include <iostream>

#include "platform/pfctl/pfctl_tool.h"

int main(int argc, char** argv) {
  return vessora::pf::runPfctl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
