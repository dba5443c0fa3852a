/*
 * Replaces an installed bundle through a row of checks, the first failure ending the install.
 * installHandedUpdate settles the path, the root control of the folders and the build numbers
 * before it copies the archive; then come the signature, unpacking, the bundle check and a single
 * rename that swaps old and new. The parent folder's descriptor opened near the start serves both
 * the staging folder and the swap. Until that swap the installed bundle is only read, so a refusal
 * leaves it in place.
 */
#include "platform/update/root_update.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/base/descriptor.h"
#include "platform/system/plist.h"
#include "platform/system/root_folders.h"
#include "platform/update/appcast.h"
#include "platform/update/archive_unpacker.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/signature.h"
#include "platform/update/update_error.h"

namespace vessora::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSettingsLimit = 1024 * 1024;
constexpr std::size_t kSignatureLimit = 4096;
constexpr const char* kIncoming = "incoming";

UpdateError refusedBy(UpdateError::Kind kind, std::string detail) { return {kind, std::move(detail)}; }

// The updater's key as the installation's own settings name it; a build
// deployed without one does not update.
Result<std::string> installedKey(const fs::path& bundle) {
  // The folder is opened first and the settings are read relative to its descriptor, so the file
  // comes from the very folder that passed the root-control check.
  const auto resources = system::openRootControlledFolder(bundle / "Contents" / "Resources");
  if (!resources) return refusedBy(UpdateError::Kind::configuration, resources.error().description());
  auto text = system::readRootControlledFile(resources->get(), "settings.json", kSettingsLimit);
  if (!text) return refusedBy(UpdateError::Kind::configuration, "no settings of the installation: no update key");
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so fails the test below.
  const auto settings = nlohmann::json::parse(*text, nullptr, false);
  // The order matters: operator[] on a const object is undefined for a missing key, so each
  // contains must come before the lookup that relies on it.
  if (!settings.is_object() || !settings.contains("update") || !settings["update"].is_object() ||
      !settings["update"].contains("publicKey") || !settings["update"]["publicKey"].is_string()) {
    return refusedBy(UpdateError::Kind::configuration, "the installation's settings name no update key");
  }
  return settings["update"]["publicKey"].get<std::string>();
}

// A missing key and a value of another type both give an empty string, so callers cannot tell the
// two apart.
std::string stringIn(const system::PlistDictionary& info, std::string_view key) {
  const auto found = info.find(key);
  const auto* text = found == info.end() ? nullptr : std::get_if<std::string>(&found->second);
  return text ? *text : std::string();
}

// Tests length and alphabet only, not padding or grouping; those are left to the decoding in
// SignatureVerifier::verify. Spaces and line feeds are refused here although that decoding would
// skip them.
bool isBase64Text(std::string_view text) {
  if (text.empty() || text.size() > kSignatureLimit) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                         c == '/' || c == '=';
    if (!allowed) return false;
  }
  return true;
}

// Root's own folder beside the bundle, 0700, locked against a second
// install for as long as the descriptor stays open.
Result<Descriptor> lockedStagingFolder(int prefix, const std::string& name) {
  // EEXIST is accepted because an interrupted install may have left the folder behind. What stands
  // under the name is then judged by the open and the fstat below.
  if (::mkdirat(prefix, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return refusedBy(UpdateError::Kind::installFailed, "the staging folder cannot be made");
  }
  // O_NOFOLLOW and O_DIRECTORY make a link or a plain file under this name fail, and the owner and
  // mode are then checked and set through the descriptor rather than through the path.
  Descriptor folder(::openat(prefix, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  // fchmod sets 0700 even on a folder that was already there, since mkdirat's mode applies just to
  // one it creates.
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || status.st_uid != 0 ||
      ::fchmod(folder.get(), 0700) != 0) {
    return refusedBy(UpdateError::Kind::installFailed, "the staging folder is not root's");
  }
  int locked = 0;
  // LOCK_EX without LOCK_NB waits for another holder instead of failing, and a signal during the
  // wait just starts it again.
  do {
    locked = ::flock(folder.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return refusedBy(UpdateError::Kind::installFailed, "the staging folder cannot be locked");
  return folder;
}

// The result is dropped because the exchange has already taken place when this is called, and a
// failed flush does not undo it.
void syncFolder(int folder) { ::fsync(folder); }

}  // namespace

Result<Void> installHandedUpdate(const HandedUpdate& update, const std::function<void(InstallStep)>& onStep) {
  const auto step = [&](InstallStep s) {
    if (onStep) onStep(s);
  };
  const fs::path installed = update.installedBundle;
  const std::string bundleName = installed.filename().string();
  // The last path component names the bundle in both folders of the exchange, so it must be a real
  // name. "/opt/App" gives "App", while "/opt/App/" gives an empty filename and is refused.
  if (!installed.is_absolute() || bundleName.empty() || bundleName == "." || bundleName == "..") {
    return refusedBy(UpdateError::Kind::configuration, "the installed bundle is not an absolute path");
  }
  const auto prefix = system::openRootControlledFolder(installed.parent_path());
  if (!prefix) return refusedBy(UpdateError::Kind::configuration, prefix.error().description());
  // This descriptor is not read from; opening it proves that Contents is root-controlled before
  // Info.plist is read by path.
  const auto contents = system::openRootControlledFolder(installed / "Contents");
  if (!contents) return refusedBy(UpdateError::Kind::configuration, contents.error().description());
  const auto info = system::readPlistDictionary(installed / "Contents" / "Info.plist");
  if (!info) return refusedBy(UpdateError::Kind::configuration, "the installed bundle has no Info.plist");
  const std::string identifier = stringIn(*info, "CFBundleIdentifier");
  const std::string installedBuild = stringIn(*info, "CFBundleVersion");
  // A signed archive of an older release must not take the place of a newer
  // one: the key signed that one too.
  if (!isVersionText(update.build) || !isVersionText(installedBuild) ||
      compareVersions(update.build, installedBuild) <= 0) {
    return refusedBy(UpdateError::Kind::bundleMismatch, "not a build newer than the installed one");
  }
  if (!isBase64Text(update.signature)) return refusedBy(UpdateError::Kind::badSignature, "the signature is not base64");

  step(InstallStep::verifyArchive);
  // The key comes from the installed bundle and is read before anything is unpacked, so a new
  // bundle cannot supply the key that vouches for it.
  auto key = installedKey(installed);
  if (key.isFailure()) return key.error();
  auto verifier = SignatureVerifier::fromPublicKeyText(*key);
  if (verifier.isFailure()) return verifier.error();
  // Root's own copy: checked and unpacked from memory no one else holds.
  auto archive = SealedArchive::copyOfSealed(update.archive, kMaximumHandedArchive);
  if (archive.isFailure()) return archive.error();
  // This must stay ahead of unpackArchive, so that the unpacker sees no byte whose signature has
  // not been verified.
  if (auto valid = verifier->verify(*archive, update.signature); valid.isFailure()) return valid.error();

  step(InstallStep::unpack);
  const std::string stagingName = stagingFolderFor(installed).filename().string();
  // The descriptor is held until the function returns, and the lock with it, through the last
  // clear.
  auto staging = lockedStagingFolder(prefix->get(), stagingName);
  if (staging.isFailure()) return staging.error();
  const fs::path stagingPath = installed.parent_path() / stagingName;
  std::error_code ignored;
  // Removes the staging folder itself with all it holds. Errors are ignored, so a failed removal
  // neither hides the reason for a refusal nor turns a finished install into a failure.
  const auto clear = [&] { fs::remove_all(stagingPath, ignored); };
  // Whatever an interrupted install left goes first.
  for (const auto& child : fs::directory_iterator(stagingPath, ignored)) fs::remove_all(child.path(), ignored);
  // Errors of the loop above are ignored too, but a leftover folder of this name that could not be
  // removed shows up here as EEXIST and ends the install.
  if (::mkdirat(staging->get(), kIncoming, 0700) != 0) {
    clear();
    return refusedBy(UpdateError::Kind::installFailed, "the unpack folder cannot be made");
  }
  const Descriptor incoming(::openat(staging->get(), kIncoming, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!incoming.valid()) {
    clear();
    return refusedBy(UpdateError::Kind::installFailed, "the unpack folder cannot be opened");
  }
  // Every folder down to here is root's alone, so the unpacked files stay
  // as unpacked until the exchange.
  if (auto unpacked = unpackArchive(*archive, stagingPath / kIncoming, bundleName); unpacked.isFailure()) {
    clear();
    return unpacked.error();
  }

  step(InstallStep::checkBundle);
  // The identifier is the one read from the installed bundle, so the new bundle is measured
  // against what it replaces and not against something the caller named.
  if (auto whole = checkBundle(stagingPath / kIncoming / bundleName, update.build, identifier); whole.isFailure()) {
    clear();
    return whole.error();
  }

  step(InstallStep::exchange);
  // RENAME_EXCHANGE needs both names to exist on one file system, which is why staging lies beside
  // the bundle. The swap is atomic: the installed path always names a whole bundle, the old or the
  // new. Afterwards the old one lies in the incoming folder under the same name.
  if (::renameat2(prefix->get(), bundleName.c_str(), incoming.get(), bundleName.c_str(), RENAME_EXCHANGE) != 0) {
    clear();
    return refusedBy(UpdateError::Kind::installFailed, "the bundles cannot be exchanged");
  }
  // Both folders changed an entry in the exchange, so both are flushed, and before the old bundle
  // is removed.
  syncFolder(prefix->get());
  syncFolder(incoming.get());

  step(InstallStep::cleanUp);
  // Now the staging folder holds the old bundle, so the same clear that discards a refused update
  // removes the replaced one.
  clear();
  return Void{};
}

}  // namespace vessora::update
