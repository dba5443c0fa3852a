// scripts/run --rig as a person starts it, with sudo, on a clone of theirs:
// what it builds in the clone is theirs to remove, and a long link is named
// while it runs. The clone is a scratch copy of the scripts, owned by an
// unprivileged user (nobody) as the caller, with stand-ins for the package
// tools and the build that write what the real ones write where they write
// it; the world is a stand-in that ends at once.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/command_runner.h"
#include "testing/temp_folder.h"

namespace vessora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCaller = "nobody";

void writeProgram(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n" << text;
  ::chmod(file.c_str(), 0755);
}

class RigRunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "runs scripts/run --rig as root";
    // The caller reaches the clone through the test's folder.
    ::chmod(folder_.path().c_str(), 0755);
    for (const char* script : {"run", "setup", "as-clone-owner"}) {
      fs::create_directories(clone_ / "scripts");
      fs::copy_file(fs::path(VESSORA_SCRIPTS) / script, clone_ / "scripts" / script);
    }
    fs::create_directories(clone_ / "testing/faye");
    std::ofstream(clone_ / "testing/faye/package-lock.json") << "{}\n";
    writeProgram(clone_ / "testing/e2e/in-own-world", "echo \"world: $*\"\n");
    ASSERT_EQ(system::runCommand("/bin/chown", {"-R", kCaller, clone_.string()}).status, 0);

    // Every package is there: nothing is installed.
    writeProgram(tools_ / "dpkg-query", "for p; do case $p in -*) ;; *) echo \"$p install ok installed\" ;; esac; done\n");
    writeProgram(tools_ / "apt-get", "echo 'apt-get must not run' >&2; exit 1\n");
    writeProgram(tools_ / "npm", "mkdir -p node_modules/faye && echo x >node_modules/faye/index.js && "
                                 "echo '{}' >node_modules/.package-lock.json\n");
    // The build: configured once, then the objects and the links, the
    // program's link taking LINK_SECONDS.
    writeProgram(tools_ / "cmake",
                 "case $1 in\n"
                 "  --preset) mkdir -p build/release/CMakeFiles && touch build/release/build.ninja ;;\n"
                 "  --build) cd build/release && mkdir -p objects VessoraVPN.app/Contents/MacOS testing/e2e &&\n"
                 "    echo o >objects/main.o && c++ -o VessoraVPN.app/Contents/MacOS/VessoraVPN objects/main.o &&\n"
                 "    touch testing/e2e/vessora_world ;;\n"
                 "esac\n");
    writeProgram(tools_ / "c++", "sleep \"$LINK_SECONDS\"; cp \"$3\" \"$2\"\n");
  }

  // Runs `sudo scripts/run --rig` in the clone; its output.
  system::CommandResult runRig(int linkSeconds) {
    const auto path = tools_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    return system::runCommand("/usr/bin/env",
                              {"PATH=" + path, "SUDO_USER=" + std::string(kCaller), "TMPDIR=/tmp",
                               "LINK_SECONDS=" + std::to_string(linkSeconds), (clone_ / "scripts/run").string(), "--rig"},
                              120s);
  }

  TempFolder folder_;
  const fs::path clone_ = folder_ / "clone";
  const fs::path tools_ = folder_ / "tools";
};

TEST_F(RigRunScript, WhatItBuildsInTheCloneTheCallerCanRemove) {
  const auto run = runRig(0);
  ASSERT_EQ(run.status, 0) << run.output << run.error;
  ASSERT_NE(run.output.find("world: build/release/testing/e2e/vessora_world"), std::string::npos) << run.output;
  ASSERT_TRUE(fs::exists(clone_ / "build/release/VessoraVPN.app/Contents/MacOS/VessoraVPN"));
  ASSERT_TRUE(fs::exists(clone_ / "testing/faye/node_modules/.package-lock.json"));

  const auto removed = system::runCommand("/usr/sbin/runuser", {"-u", kCaller, "--", "/usr/bin/find", clone_.string(),
                                                                "-mindepth", "1", "-delete"});
  EXPECT_EQ(removed.status, 0) << removed.error;
  EXPECT_TRUE(fs::is_empty(clone_));
}

TEST_F(RigRunScript, ALongLinkIsNamedWhileItRuns) {
  const auto run = runRig(14);
  ASSERT_EQ(run.status, 0) << run.output << run.error;
  EXPECT_NE(run.output.find("run: linking VessoraVPN ("), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vessora::testing
