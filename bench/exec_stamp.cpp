// The baseline beside the application's start: an empty C++ program, which
// prints the moment its main() is reached (Unix time in nanoseconds) and
// its resident size in kB.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

int main() {
  const auto reached = std::chrono::system_clock::now().time_since_epoch();
  long rss = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
  }
  std::printf("%lld %ld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(reached).count()),
              rss);
  return 0;
}
