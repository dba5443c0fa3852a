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

#include "platform/base/file_contents.h"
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
    // The build: configured once, then the objects and the links, each
    // taking LINK_SECONDS, one of them of a program named with terminal
    // sequences in it, as the build's own output has some. Each step notes
    // its controlling terminal (0: none) and how many of its files are
    // terminals.
    writeProgram(tools_ / "cmake",
                 "echo \"$(cut -d' ' -f7 /proc/$$/stat) $(ls -l /proc/$$/fd | grep -c -e /dev/pts -e /dev/tty)\""
                 " >>\"$OWNER_STEPS\"\n"
                 "case $1 in\n"
                 "  --preset) mkdir -p build/release/CMakeFiles && touch build/release/build.ninja ;;\n"
                 "  --build) cd build/release && mkdir -p objects VessoraVPN.app/Contents/MacOS testing/e2e &&\n"
                 "    echo o >objects/main.o && printf 'built \\033]0;owned\\007\\n' &&\n"
                 "    { c++ -o \"$(printf 'odd\\033]0;x\\007')\" objects/main.o & } &&\n"
                 "    c++ -o VessoraVPN.app/Contents/MacOS/VessoraVPN objects/main.o && wait &&\n"
                 "    touch testing/e2e/vessora_world ;;\n"
                 "esac\n");
    writeProgram(tools_ / "c++", "sleep \"$LINK_SECONDS\"; cp \"$3\" \"$2\"\n");
  }

  // Runs `sudo scripts/run --rig` in the clone, on a terminal of its own
  // when asked; its output.
  system::CommandResult runRig(int linkSeconds, bool onTerminal = false) {
    const auto path = tools_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::vector<std::string> command = {"/usr/bin/env",
                                        "PATH=" + path,
                                        "SUDO_USER=" + std::string(kCaller),
                                        "TMPDIR=/tmp",
                                        "LINK_SECONDS=" + std::to_string(linkSeconds),
                                        "OWNER_STEPS=" + ownerSteps_.string(),
                                        (clone_ / "scripts/run").string(),
                                        "--rig"};
    if (onTerminal) {
      std::string line;
      for (const auto& word : command) line += (line.empty() ? "" : " ") + word;
      // The test's paths hold nothing a shell would read.
      command = {"/usr/bin/script", "-qec", line, "/dev/null"};
    }
    return system::runCommand(command.front(), {command.begin() + 1, command.end()}, 120s);
  }

  TempFolder folder_;
  const fs::path clone_ = folder_ / "clone";
  const fs::path ownerSteps_ = clone_ / "owner-steps";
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

// The names come from other users' processes, and the build's output from
// the owner's: neither sends the terminal anything but text.
TEST_F(RigRunScript, ALongLinkIsNamedWhileItRunsAndOnlyTextReachesTheTerminal) {
  const auto run = runRig(14);
  ASSERT_EQ(run.status, 0) << run.output << run.error;
  EXPECT_NE(run.output.find("run: linking VessoraVPN odd?]0;x? ("), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("built ]0;owned\n"), std::string::npos) << run.output;
  for (const auto& said : {run.output, run.error}) {
    EXPECT_EQ(said.find_first_of("\033\007\r"), std::string::npos) << said;
  }
}

// Root's terminal stays root's: the owner's steps have no controlling
// terminal and no file of it, so nothing of theirs can type into root's
// shell.
TEST_F(RigRunScript, TheOwnersStepsGetNothingOfRootsTerminal) {
  const auto run = runRig(0, true);
  ASSERT_EQ(run.status, 0) << run.output << run.error;
  const std::string steps = fileContents(ownerSteps_).value_or("");
  EXPECT_EQ(steps, "0 0\n0 0\n") << "each step: its controlling terminal, its files that are terminals";
}

// Folders an earlier root run left go back to the owner only where they lie
// in the clone: a link on the way out of it, or down in it, leads nowhere
// the owner is given.
TEST_F(RigRunScript, AfterARootRunOnlyWhatLiesInTheCloneGoesBackToTheOwner) {
  const fs::path outside = folder_ / "outside";
  const fs::path modules = clone_ / "testing/faye/node_modules";
  for (const fs::path& file : {outside / "build/release/build.ninja", outside / "build/release/objects/old.o",
                               outside / "secret/key", modules / "faye/index.js", modules / ".package-lock.json"}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "root's\n";
  }
  fs::create_directory_symlink(outside / "build", clone_ / "build");
  fs::create_directory_symlink(outside / "secret", modules / "secret");
  fs::create_symlink(outside / "secret/key", modules / "key");

  const auto run = runRig(0);
  EXPECT_NE(run.output.find("run: left build/release as it is: it leads out of the clone"), std::string::npos)
      << run.output;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << entry.path();
  }
  struct stat handed {};
  ASSERT_EQ(::stat((modules / "faye/index.js").c_str(), &handed), 0);
  EXPECT_NE(handed.st_uid, 0u) << "what lies in the clone goes back to its owner";
}

}  // namespace
}  // namespace vessora::testing
