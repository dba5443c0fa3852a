#include "helpers/hive/xpc_hive_intercomm.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "helpers/daemon/helper_daemon.h"
#include "helpers/hive/bundled_tools.h"
#include "helpers/hive/filter_holder.h"
#include "helpers/hive/hive_environment.h"
#include "helpers/hive/hive_folder.h"
#include "helpers/hive/hive_info.h"
#include "helpers/hive/hive_intercomm.h"
#include "helpers/hive/ike_daemons.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"

namespace vessora {

std::shared_ptr<XPCHiveIntercomm> XPCHiveIntercomm::shared;

namespace {
constexpr char kOpenVPNRecordName[] = "io.vessora.main.hive.openvpn";
constexpr char kFilterHolderName[] = "io.vessora.main.hive.filter-holder";
// Where the IKE daemons' notes, configurations and control sockets live,
// beside the hive's own folder: a socket's path must stay short, and the
// hive's folder holds copies only.
constexpr char kIKEDaemonFolderName[] = "io.vessora.main.hive.ike";
// OpenVPN and the IKE daemon may tell their servers goodbye before they end.
constexpr auto kLeftoverGrace = std::chrono::seconds(5);

// Ends together whatever hives killed before this one left running, noted
// or not, and then what they left of their notes and daemon folders.
void endLeftovers(hive::OpenVPNRecord& openVPNRecord, hive::IKEDaemons& ikeDaemons,
                  const std::filesystem::path& copyFolders, const std::vector<std::filesystem::path>& programs,
                  const std::function<void(const std::string&)>& log) {
  std::vector<hive::ProcessStart> leftovers;
  const auto add = [&](const hive::ProcessStart& process) {
    if (std::find(leftovers.begin(), leftovers.end(), process) == leftovers.end()) leftovers.push_back(process);
  };
  if (const auto noted = openVPNRecord.read()) add(*noted);
  // A hive killed before its note named the child, or after a stop that
  // did not end it, left it unnoted: it still runs on that hive's copies.
  for (const auto& process : hive::processesOnEarlierFolders(copyFolders, programs)) add(process);
  for (const auto& process : ikeDaemons.leftovers()) add(process);
  for (const auto& process : hive::stopProcesses(leftovers, kLeftoverGrace)) {
    if (log) log("stopped a process (" + std::to_string(process.pid) + ") a previous hive left running");
  }
  openVPNRecord.discard();
  ikeDaemons.removeLeftovers();
}

std::optional<gid_t> groupOf(uid_t user) {
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->pw_gid;
}
}  // namespace

XPCHiveIntercomm::XPCHiveIntercomm(helpers::HelperSettings settings, std::function<void(const std::string&)> log)
    : settings_(std::move(settings)), log_(std::move(log)) {}

XPCHiveIntercomm::~XPCHiveIntercomm() {
  if (listener) listener->invalidate();
}

bool XPCHiveIntercomm::start() {
  auto folder = hive::HiveFolder::make(settings_.copyFolder);
  if (!folder) {
    if (log_) log_("no folder of its own under " + settings_.copyFolder.string() + ": " + folder.error().description());
    return false;
  }
  folder_ = *folder;
  // Beside the hive's own folder, whose name is new with every start, where
  // the next start looks.
  openVPNRecord_ = std::make_shared<hive::OpenVPNRecord>(folder_->path().parent_path() / kOpenVPNRecordName);
  filterHolder_ = std::make_shared<hive::FilterHolder>(folder_->path().parent_path() / kFilterHolderName);
  liftAfterAQuit();
  ikeDaemons_ = std::make_shared<hive::IKEDaemons>(
      hive::IKEDaemons::Options{settings_.ikeDaemon, folder_->path().parent_path() / kIKEDaemonFolderName, log_});
  // Only what a hive starts itself: sudo, which runs OpenVPN, OpenVPN where
  // sudo passes the process on, and the IKE daemon.
  std::vector<std::filesystem::path> programs = {hive::bundledTools(settings_).sudo, openVPNProgram(),
                                                 settings_.ikeDaemon};
  leftoversEnded_ = std::async(std::launch::async, [record = openVPNRecord_, daemons = ikeDaemons_,
                                                    copyFolders = folder_->path().parent_path(),
                                                    programs = std::move(programs), log = log_] {
                      endLeftovers(*record, *daemons, copyFolders, programs, log);
                    }).share();
  auto made = helpers::listenForApplication(std::string(intercomm::kHiveServiceName), settings_);
  if (!made) return false;
  listener = *made;
  listener->setDelegate([this](const std::shared_ptr<ipc::Connection>& c) { return shouldAcceptNewConnection(c); });
  listener->resume();
  return true;
}

std::filesystem::path XPCHiveIntercomm::openVPNProgram() const {
  return settings_.openVPNProgram.value_or(settings_.application.parent_path() / "openvpn");
}

void XPCHiveIntercomm::liftAfterAQuit() {
  const auto holder = filterHolder_->read();
  const auto group = holder ? groupOf(holder->user) : std::nullopt;
  if (!holder || !group) return;
  const hive::CallerFolders folders{holder->user, *group, settings_.rulesFoldersFor(holder->user)};
  // A crash leaves the filter closed: only the mark of a person's quit, by
  // the very process that held the filter, opens it.
  if (!hive::quitOnPurpose(*holder, folders)) return;
  HiveEnvironment environment;
  environment.tools = hive::bundledTools(settings_);
  environment.runsAsRoot = ::geteuid() == 0;
  const auto outcome = environment.runAsRoot(environment.tools.pfctl, {"-d"});
  const auto process = std::to_string(holder->process.pid);
  if (outcome.failed() && outcome.error.find("pf already") == std::string::npos) {
    if (log_) {
      log_("could not lift the packet filter the application (process " + process + ") quit with: " + outcome.error);
    }
    return;
  }
  filterHolder_->forget();
  if (log_) log_("lifted the packet filter the application (process " + process + ") could not lift as it quit");
}

HiveEnvironment XPCHiveIntercomm::environmentFor(const ipc::PeerCredentials& peer) const {
  HiveEnvironment environment;
  environment.tools = hive::bundledTools(settings_);
  environment.runsAsRoot = ::geteuid() == 0;
  environment.installed = helpers::InstalledHelpers::of(settings_);
  // Root runs the installation's OpenVPN only, never a program a caller
  // names: the configured one, else the one the installed application's
  // bundle carries beside its program.
  environment.openVPNProgram = openVPNProgram();
  environment.callerFolders = {peer.uid, peer.gid, settings_.rulesFoldersFor(peer.uid)};
  environment.callerProcess = peer.pid;
  environment.filterHolder = filterHolder_;
  environment.folder = folder_;
  environment.openVPNRecord = openVPNRecord_;
  environment.ikeDaemons = ikeDaemons_;
  environment.leftoversEnded = leftoversEnded_;
  environment.trustStore = settings_.trustStore;
  environment.systemVersion = settings_.systemVersion;
  environment.infoPlist = hive::infoPlist();
  environment.log = log_;
  return environment;
}

bool XPCHiveIntercomm::shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection) {
  auto peer = connection->peer();
  if (!peer) return false;
  connection->setInterruptionHandler([] {});
  connection->setInvalidationHandler([] {});
  connection->setRemoteInterface(intercomm::consoleClientInterface());
  auto hive = std::make_shared<HiveIntercomm>(environmentFor(*peer));
  connection->setExportedInterface(intercomm::hiveInterface());
  connection->setExportedObject(intercomm::exportHive(hive));
  // The console proxy is in place before the first request can arrive.
  hive->setClient(intercomm::consoleClientProxy(connection, {}));
  connection->resume();
  return true;
}

}  // namespace vessora
