#include "testing/e2e/store_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace vessora::testing {

namespace fs = std::filesystem;

StoreDisk::StoreDisk(const fs::path& folder, std::size_t bytes) : folder_(folder) {
  std::error_code error;
  fs::create_directories(folder_, error);
  // unshare makes the new namespace's mounts private: the tmpfs never
  // reaches the namespace the keeper came from.
  keeper_ = std::make_unique<SpawnedProgram>(
      "/usr/bin/unshare",
      std::vector<std::string>{"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                               "mount -t tmpfs -o \"size=$1,mode=0700\" vessora-store \"$2\" && echo mounted && "
                               "exec sleep infinity",
                               "keeper", std::to_string(bytes), folder_.string()});
  if (!keeper_->awaitLine("mounted", std::chrono::seconds(30))) {
    std::string said;
    for (const auto& line : keeper_->allLines()) said += line + "\n";
    failure_ = "the store's disk was not mounted: " + said;
  }
}

StoreDisk::~StoreDisk() = default;

std::pair<std::string, std::vector<std::string>> StoreDisk::enter(const std::string& program,
                                                                 const std::vector<std::string>& arguments) const {
  // nsenter runs the program in place, so the process started is the
  // program itself and gets its signals.
  std::vector<std::string> entered{"--mount=/proc/" + std::to_string(keeper_->pid()) + "/ns/mnt", "--", program};
  entered.insert(entered.end(), arguments.begin(), arguments.end());
  return {"/usr/bin/nsenter", entered};
}

fs::path StoreDisk::seen(const fs::path& path) const {
  return fs::path("/proc/" + std::to_string(keeper_->pid()) + "/root") / path.relative_path();
}

bool StoreDisk::fill() {
  const int fd = ::open(seen(folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write leaves part of a page; the next one finds none.
  const std::string block(64 * 1024, 'x');
  ssize_t written = 0;
  while ((written = ::write(fd, block.data(), block.size())) > 0) {
  }
  const bool full = written < 0 && errno == ENOSPC;
  ::close(fd);
  return full;
}

bool StoreDisk::free() {
  std::error_code error;
  return fs::remove(seen(folder_ / "filler"), error) && !error;
}

}  // namespace vessora::testing
