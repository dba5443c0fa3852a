#include "testing/e2e/product_world.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "account/login_view_interactor.h"
#include "foundation/support/keychain_storage.h"
#include "platform/base/file_contents.h"
#include "platform/keychain/agent_backend.h"
#include "platform/system/command_runner.h"
#include "testing/e2e/application_store.h"
#include "testing/e2e/processes.h"
#include "testing/e2e/store_disk.h"
#include "testing/integration/open_vpn_rig.h"

namespace vessora::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::size_t positionOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

ProductWorld::ProductWorld() : ProductWorld(Options()) {}

ProductWorld::ProductWorld(Options options) : options_(std::move(options)) {
  // The world installs as root does, and the helpers refuse folders and
  // files others may write: under a person's umask of 002 every folder it
  // made would be refused.
  ::umask(022);
  if (environment("VESSORA_OWN_WORLD").empty()) {
    unavailable_ = "runs only inside testing/e2e/in-own-world";
    return;
  }
  if (auto reason = ProviderRig::unavailable()) {
    unavailable_ = *reason;
    return;
  }
  // The world's own keychain calls (the stored sign-in a test starts from)
  // reach the keyring the way the application's do: through the bundle's
  // agent, as this program has none beside it.
  keychain::setBackend(std::make_shared<keychain::AgentBackend>(fs::path(VESSORA_BUNDLE) / "Contents" / "MacOS" /
                                                                "keychain-agent"));
  giveTheApplicationFreshFolders();
  if (options_.storeDiskBytes) {
    storeDisk_ =
        std::make_unique<StoreDisk>(fs::path(applicationStorePath()).parent_path(), *options_.storeDiskBytes);
    if (!storeDisk_->failure().empty()) {
      failure_ = storeDisk_->failure();
      return;
    }
  }
  if (options_.openVPN && !startOpenVPN()) return;
  provider_ = std::make_unique<ProviderRig>(options_.provider);
  if (!provider_->push()) {
    failure_ = "the push server did not start";
    return;
  }
  if (!installHelpers()) return;
}

// Each world starts the application with nothing of an earlier one's: the
// tests of one program run one after another in one in-own-world, and
// would otherwise share its store, its settings, its caches and its
// secrets. The keyring stays where in-own-world made it: the application
// reaches it over the session bus.
void ProductWorld::giveTheApplicationFreshFolders() {
  for (const auto& [variable, folder] :
       {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
    const char* outer = std::getenv(variable);
    outerFolders_.emplace_back(variable, outer ? std::optional<std::string>(outer) : std::nullopt);
    const auto path = scratch_.path() / "home" / folder;
    fs::create_directories(path);
    ::setenv(variable, path.c_str(), 1);
  }
  KeychainStorage().clear();
}

// The bundle staged with the world's settings (the helpers read theirs from
// the bundle, so they must be in it before it is installed), then installed
// the way scripts/run installs it.
bool ProductWorld::installHelpers() {
  const fs::path stage = scratch_ / "stage" / "VessoraVPN.app";
  fs::create_directories(stage.parent_path());
  // Linked, not copied: the installer copies the stage whole anyway.
  auto linked = system::runCommand("/bin/cp", {"-al", VESSORA_BUNDLE, stage.string()}, 60s);
  if (linked.status != 0) {
    failure_ = "could not stage the bundle: " + linked.error;
    return false;
  }
  const json helpers = {{"socketRoot", (scratch_ / "run").string()},
                        {"systemRoot", (scratch_ / "root").string()},
                        // Never the machine's systemd: the helpers get a supervisor.
                        {"systemdMarker", (scratch_ / "no-systemd").string()},
                        // The helpers are installed before the start; a check
                        // that wants them again must not ask anyone, unless an
                        // update brings new ones: root then says yes.
                        {"authorizationPrompt", {options_.updatePublicKey.empty() ? "/bin/false" : "/usr/bin/env"}}};
  json extra = {{"helpers", helpers}, {"application", {{"quitTimeoutSeconds", options_.quitTimeoutSeconds}}}};
  if (options_.helperCallTimeoutSeconds) extra["helpers"]["callTimeout"] = *options_.helperCallTimeoutSeconds;
  if (openVPN_) extra.merge_patch(json::parse(openVPNSettings()));
  if (!options_.updatePublicKey.empty()) extra["update"] = {{"publicKey", options_.updatePublicKey}};
  const fs::path settings = stage / "Contents/Resources/settings.json";
  fs::remove(settings);
  std::ofstream(settings) << provider_->settings(extra.dump());

  ::unsetenv("VESSORA_SETTINGS_FILE");
  auto installed = system::runCommand(
      VESSORA_INSTALL_HELPERS, {"--prefix", (scratch_ / "opt").string(), stage.string()}, 120s);
  fs::remove_all(stage.parent_path());
  if (installed.status != 0) {
    failure_ = "scripts/install-helpers failed: " + installed.error;
    return false;
  }
  auto output = installed.output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  program_ = output.substr(output.find_last_of('\n') == std::string::npos ? 0 : output.find_last_of('\n') + 1);
  if (!fs::exists(program_)) {
    failure_ = "no installed program at " + program_.string();
    return false;
  }
  return true;
}

ProductWorld::~ProductWorld() {
  if (application_) {
    application_->signal(SIGKILL);
    application_->awaitEnd(10s);
  }
  if (!program_.empty()) {
    [[maybe_unused]] auto removed =
        system::runCommand(VESSORA_INSTALL_HELPERS, {"--remove", "--prefix", (scratch_ / "opt").string()}, 60s);
  }
  if (openVPN_) endOpenVPN();
  for (const auto& [variable, outer] : outerFolders_) {
    if (outer) {
      ::setenv(variable.c_str(), outer->c_str(), 1);
    } else {
      ::unsetenv(variable.c_str());
    }
  }
}

bool ProductWorld::storeCredentials() {
  KeychainStorage keychain;
  return keychain.set(provider_->account().email, LoginViewInteractor::userKey) &&
         keychain.set(provider_->account().password, LoginViewInteractor::passwordKey);
}

std::string ProductWorld::signInLink() const { return provider_->signInLink(); }

namespace {

// The program and arguments that start the installed application: on the
// store's disk when the world has one.
std::pair<std::string, std::vector<std::string>> launch(const StoreDisk* disk, const fs::path& program,
                                                        const std::vector<std::string>& arguments) {
  return disk ? disk->enter(program.string(), arguments) : std::pair{program.string(), arguments};
}

}  // namespace

std::optional<int> ProductWorld::launchAgain(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  const auto [program, all] = launch(storeDisk_.get(), program_, arguments);
  SpawnedProgram second(program, all);
  const auto status = second.awaitEnd(limit);
  const auto lines = second.allLines();
  earlierOutput_.insert(earlierOutput_.end(), lines.begin(), lines.end());
  return status;
}

SpawnedProgram& ProductWorld::start(const std::vector<std::string>& arguments) {
  if (application_) {
    const auto lines = application_->allLines();
    earlierOutput_.insert(earlierOutput_.end(), lines.begin(), lines.end());
  }
  const auto [program, all] = launch(storeDisk_.get(), program_, arguments);
  application_ = std::make_unique<SpawnedProgram>(program, all);
  return *application_;
}

SpawnedProgram& ProductWorld::startOnDisplay(const std::string& display, const std::vector<std::string>& arguments) {
  ::setenv("DISPLAY", display.c_str(), 1);
  return start(arguments);
}

std::optional<int> ProductWorld::quit(std::chrono::seconds limit) {
  if (!application_) return std::nullopt;
  application_->signal(SIGTERM);
  return application_->awaitEnd(limit);
}

std::optional<int> ProductWorld::hiveProcess() const {
  const auto note = fileContents(scratch_ / "run" / "io.vessora.main.hive.supervisor").value_or("");
  if (note.empty()) return std::nullopt;
  const int supervisor = std::atoi(note.c_str());
  for (const auto& process : runningProcesses()) {
    if (process.parent == supervisor && process.state != 'Z') return process.pid;
  }
  return std::nullopt;
}

bool ProductWorld::killHiveForGood() {
  // The supervisor restarts it half a second after it ends, a few times
  // within a few seconds, then no more: none for longer than that is none
  // for good.
  constexpr auto kGivenUp = 5s;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto noneSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    if (hiveProcess()) {
      killHive();
      noneSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - noneSince > kGivenUp) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool ProductWorld::killHive() {
  const auto note = fileContents(scratch_ / "run" / "io.vessora.main.hive.supervisor").value_or("");
  if (note.empty()) return false;
  const int supervisor = std::atoi(note.c_str());
  for (const auto& process : runningProcesses()) {
    if (process.parent != supervisor) continue;
    if (::kill(process.pid, SIGKILL) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::kill(process.pid, 0) == 0 || errno != ESRCH) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  return false;
}

bool ProductWorld::fillStoreDisk() { return storeDisk_ && storeDisk_->fill(); }

bool ProductWorld::freeStoreDisk() { return storeDisk_ && storeDisk_->free(); }

std::string ProductWorld::storePath() const {
  return storeDisk_ ? storeDisk_->seen(applicationStorePath()).string() : applicationStorePath();
}

std::string ProductWorld::hiveLog() const {
  return fileContents(scratch_ / "run" / "io.vessora.main.hive.log").value_or("");
}

namespace {

// Rows of the application's store, each as its columns joined by a space.
std::vector<std::string> storeRows(const std::string& query, const std::string& store) {
  std::vector<std::string> rows;
  for (const auto& columns : readApplicationStore(query, store).value_or(std::vector<std::vector<std::string>>{})) {
    std::string row;
    for (std::size_t i = 0; i < columns.size(); ++i) row += (i > 0 ? " " : "") + columns[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<std::string> ProductWorld::events() const {
  return storeRows("SELECT label, payload FROM LogRecord ORDER BY Z_PK", storePath());
}

bool ProductWorld::storeIntact() const {
  return storeRows("PRAGMA integrity_check", storePath()) == std::vector<std::string>{"ok"};
}

std::vector<std::string> ProductWorld::storedValues(const std::string& table, const std::string& column) const {
  return storeRows("SELECT \"" + column + "\" FROM \"" + table + "\" ORDER BY Z_PK", storePath());
}

bool ProductWorld::awaitEvent(const std::string& line, std::chrono::seconds limit, std::size_t times) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto seen = events(); static_cast<std::size_t>(std::count(seen.begin(), seen.end(), line)) < times;
       seen = events()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool ProductWorld::awaitRequest(const std::string& path, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto seen = provider_->requestedPaths(); positionOf(seen, path) == seen.size();
       seen = provider_->requestedPaths()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::vector<std::string> ProductWorld::canaryFindings() const {
  const auto& account = provider_->account();
  const std::vector<std::string> secrets = {account.password, account.accessToken, account.refreshToken};
  std::vector<std::string> findings;
  const auto check = [&](const std::string& where, const std::string& text) {
    for (const auto& secret : secrets) {
      if (text.find(secret) != std::string::npos) findings.push_back(where);
    }
  };
  auto lines = earlierOutput_;
  if (application_) {
    const auto current = application_->allLines();
    lines.insert(lines.end(), current.begin(), current.end());
  }
  for (const auto& line : lines) check("output: " + line, line);
  // The keyring holds the password encrypted; its files are searched too.
  std::vector<fs::path> roots{environment("HOME"), scratch_.path()};
  if (storeDisk_) roots.push_back(storeDisk_->seen(fs::path(applicationStorePath()).parent_path()));
  for (const auto& root : roots) {
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         entry != fs::recursive_directory_iterator(); entry.increment(error)) {
      // The installed bundle and the helper tools folder hold programs and
      // resources only, nothing written.
      if (entry->path() == scratch_ / "opt" || entry->path() == scratch_ / "root/Library/PrivilegedHelperTools") {
        entry.disable_recursion_pending();
        continue;
      }
      if (entry->is_regular_file(error)) {
        check("file: " + entry->path().string(), fileContents(entry->path()).value_or(""));
      }
    }
  }
  return findings;
}

}  // namespace vessora::testing
