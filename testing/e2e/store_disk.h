#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/tools/spawned_program.h"

namespace vessora::testing {

// A small disk of its own (a tmpfs) on `folder`, mounted in a mount
// namespace that a keeper process holds: only the programs started through
// `enter` see it, the machine and the test itself never do. The test
// reaches the disk's files through the keeper's root. The namespace goes
// with the keeper and the last program in it.
class StoreDisk {
 public:
  StoreDisk(const std::filesystem::path& folder, std::size_t bytes);
  ~StoreDisk();
  StoreDisk(const StoreDisk&) = delete;
  StoreDisk& operator=(const StoreDisk&) = delete;

  // Why the disk is not there; empty once it is mounted.
  const std::string& failure() const { return failure_; }

  // The program and arguments that run `program` with `arguments` in the
  // disk's namespace.
  std::pair<std::string, std::vector<std::string>> enter(const std::string& program,
                                                          const std::vector<std::string>& arguments) const;
  // Where the test finds `path` (absolute) as the disk's namespace shows it.
  std::filesystem::path seen(const std::filesystem::path& path) const;

  // Fills the disk to its last page with a file of the test's, as other
  // programs of a person's would; `free` takes that file away again.
  bool fill();
  bool free();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<SpawnedProgram> keeper_;
  std::string failure_;
};

}  // namespace vessora::testing
