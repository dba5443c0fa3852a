#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vessora::update::test {

// A key pair made for one test run and forgotten with it.
class ThrowawayKey {
 public:
  enum class Kind { ed25519, dsa2048, dsa1024, rsa };
  explicit ThrowawayKey(Kind kind);
  ~ThrowawayKey();
  ThrowawayKey(const ThrowawayKey&) = delete;
  ThrowawayKey& operator=(const ThrowawayKey&) = delete;

  // Base64 public-key-info text, in lines of 64 characters.
  std::string publicKeyText() const;
  // Base64 signature of the file's content.
  std::string sign(const std::filesystem::path& file) const;

 private:
  struct Pair;
  std::unique_ptr<Pair> pair_;
};

// One entry of a hand-made archive.
struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink, fifo };
  std::string path;
  Type type = Type::file;
  std::string content;  // file data, or the target of a link
  unsigned mode = 0644;
};

// Writes a gzip-compressed tar archive of the entries.
void writeArchive(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);
// The entries of everything under `root`, named relative to its parent (so
// a bundle folder's entries start with the bundle's name).
std::vector<ArchiveEntry> entriesOf(const std::filesystem::path& root);

// A stand-in application bundle: Info.plist with the build and identifier,
// and a shell program that appends "<build>\n" to `startLog` when started and
// then exits with `exitCode`. `padding` bytes of filler make it larger.
void writeBundle(const std::filesystem::path& bundle, const std::string& build, const std::string& identifier,
                 const std::filesystem::path& startLog, int exitCode = 0, std::size_t padding = 0);

// Every path under `root` with its type, mode, size and content digest, one
// line each: equal texts mean byte-identical trees.
std::string treeDigest(const std::filesystem::path& root);

// A feed offering one release: its build, then `itemFields` (more of the
// item's elements, as text), and the archive at `url` with its length and
// signature.
std::string feedOffering(const std::string& build, const std::string& url, std::size_t length,
                         const std::string& signature, const std::string& itemFields = "");

// Writes at `shim` a program that runs the install program with the first
// two arguments it gets, leaving out its wait for the calling (test)
// process to end.
void writeInstallProgramShim(const std::filesystem::path& shim, const std::filesystem::path& installProgram);

// What an install or a check left in the staging folder, its lock aside.
std::vector<std::string> leftovers(const std::filesystem::path& staging);

}  // namespace vessora::update::test
