/*
 * Carries out the installer's commands as root and answers with an exit status.
 * runInstallerCommand picks the verb; for install and remove it reads the options, readLayout
 * turns the bundle's settings into installer options, serviceFor chooses how helpers are run, and
 * HelperInstaller does the work. An update replaces the bundle first and then takes the same path
 * through layout and service to renew the helpers' services. Refusals go to standard error with
 * status 1, which leaves standard output to the versions a successful install prints.
 */
#include "helpers/installer/installer_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <variant>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/base/printable_text.h"
#include "platform/system/helper_installer.h"
#include "platform/system/helper_service.h"
#include "platform/system/root_folders.h"
#include "platform/update/root_update.h"

namespace vessora::installer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t kSettingsLimit = 1024 * 1024;

// Returns the exit status so that a caller can refuse and leave in one statement.
int refuse(const std::string& text) {
  writeLogLine(stderr, "io.vessora.main.installer: " + text);
  return 1;
}

// The bundle's layout for the helpers.
struct Layout {
  system::HelperInstaller::Options options;
  // A directory at this path makes serviceFor choose systemd; the settings can name another path.
  std::string systemdMarker = system::kSystemdMarker;
  std::string systemctl = "/usr/bin/systemctl";
};

// A missing key and a value that is not a string both give nullopt, so the caller keeps its
// default. contains must come first: indexing a const json object with a missing key is undefined.
std::optional<std::string> text(const json& section, const char* key) {
  if (!section.contains(key) || !section[key].is_string()) return std::nullopt;
  return section[key].get<std::string>();
}

// Gives the layout or the text of what is wrong. It reports nothing itself, because install and
// remove fail on that text while an update that is already in place only logs it.
std::variant<Layout, std::string> readLayout(const fs::path& bundle) {
  Layout layout;
  layout.options.bundle = bundle;
  const fs::path file = bundle / "Contents/Resources/settings.json";
  // The file is looked up through this descriptor from here on, so replacing the folder's path
  // after the check does not change which folder is read.
  auto folder = system::openRootControlledFolder(file.parent_path());
  if (!folder) return "the application must be installed root-owned: " + folder.error().description();
  // No settings file: every default holds. One that is there must be
  // root's like the bundle.
  struct stat info{};
  // Only a name that does not exist means defaults. A dangling link counts as present because it
  // is not followed, and any other error also goes on to the read, which has to succeed.
  if (::fstatat(folder->get(), file.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    return layout;
  }
  auto content = system::readRootControlledFile(folder->get(), file.filename(), kSettingsLimit);
  if (!content) return file.string() + ": " + content.error().description();
  // With exceptions off, malformed text gives a discarded value, which the object check on the
  // next line turns away.
  const json settings = json::parse(*content, nullptr, false);
  if (!settings.is_object()) return file.string() + " is not a JSON object";
  if (!settings.contains("helpers")) return layout;
  const json& helpers = settings["helpers"];
  if (!helpers.is_object()) return file.string() + ": \"helpers\" is not an object";
  if (auto value = text(helpers, "systemRoot")) layout.options.systemRoot = *value;
  if (auto value = text(helpers, "socketRoot")) layout.options.socketRoot = *value;
  if (auto value = text(helpers, "allowedGroup")) layout.options.allowedGroup = *value;
  if (auto value = text(helpers, "application")) layout.options.application = *value;
  if (auto value = text(helpers, "systemdMarker")) layout.systemdMarker = *value;
  if (helpers.contains("helperSettings")) {
    const json& extra = helpers["helperSettings"];
    if (!extra.is_object()) return file.string() + ": \"helperSettings\" is not an object";
    // The section is passed on whole as text; the systemctl path is also picked out below because
    // serviceFor needs it here.
    layout.options.extraSettings = extra.dump();
    if (extra.contains("tools") && extra["tools"].is_object()) {
      if (auto value = text(extra["tools"], "systemctl")) layout.systemctl = *value;
    }
  }
  // An empty application means none was set and is let through; the two roots below get no such
  // exception.
  if (!layout.options.application.empty() && !layout.options.application.is_absolute()) {
    return file.string() + ": the application is not an absolute path";
  }
  for (const fs::path& path : {layout.options.systemRoot, layout.options.socketRoot}) {
    if (!path.is_absolute()) return file.string() + ": " + path.string() + " is not an absolute path";
  }
  return layout;
}

std::shared_ptr<system::HelperService> serviceFor(const Layout& layout, const Caller& caller) {
  std::error_code ignored;
  // Any error while looking, such as a missing marker, reads as no systemd and leads to the
  // supervised service.
  if (fs::is_directory(layout.systemdMarker, ignored)) {
    return std::make_shared<system::SystemdHelperService>(layout.systemctl);
  }
  // The supervisors run caller.program itself, so it must be the path where the installer program
  // stays.
  return std::make_shared<system::SupervisedHelperService>(
      system::SupervisedHelperService::Options{.supervisor = caller.program, .runtimeFolder = layout.options.socketRoot});
}

// Takes the whole text as a decimal number or nothing: "501" gives 501, while "", "-1" and "501x"
// give nullopt, as does a number too large for uid_t.
std::optional<uid_t> parseUser(const std::string& text) {
  uid_t user = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), user);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return user;
}

// Replaces the installed bundle with the update read from standard input.
// Through pkexec it is always the bundle this program lies in: the caller
// chooses what to offer, never where root puts it.
int runUpdate(const std::vector<std::string>& arguments, const Caller& caller) {
  // Three steps up from the program: /opt/App/Contents/MacOS/tool gives /opt/App.
  update::HandedUpdate handed{.installedBundle = caller.program.parent_path().parent_path().parent_path(),
                              .archive = STDIN_FILENO};
  // Starts behind the verb and reads pairs, the inner ++i stepping over the value. In "update
  // --build" the option at index 1 is the last of two arguments, so it is refused for want of a
  // value.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i + 1 >= arguments.size()) return refuse("unexpected argument \"" + argument + "\"");
    const std::string& value = arguments[++i];
    if (argument == "--build") {
      handed.build = value;
    } else if (argument == "--signature") {
      handed.signature = value;
    } else if (argument == "--bundle") {
      if (caller.pkexecUser) return refuse("--bundle is root's to give");
      handed.installedBundle = value;
    } else {
      return refuse("unexpected argument \"" + argument + "\"");
    }
  }
  // The new bundle must be readable by everyone who runs it, whatever mask
  // the caller left.
  ::umask(022);
  auto installed = update::installHandedUpdate(handed);
  if (installed.isFailure()) return refuse("update: " + installed.error().description());
  writeLogLine(stderr, "io.vessora.main.installer: " + handed.installedBundle.string() + " updated to build " +
                           handed.build);
  // The helpers' supervisors are the bundle's installer program, which the
  // update just removed: they go on under the new one. The update stands
  // either way; a supervisor left as it was is only said.
  auto layout = readLayout(handed.installedBundle);
  if (auto* error = std::get_if<std::string>(&layout)) {
    writeLogLine(stderr, "io.vessora.main.installer: the helpers' supervisors are not renewed: " + *error);
    // Status 0, because the new bundle is already in place.
    return 0;
  }
  // Named as the supervisors were started: resolved, as this program names
  // itself.
  std::error_code error;
  const Caller updated{.program = fs::canonical(handed.installedBundle / system::kInstallerProgram, error)};
  // The layout was read after the update, so these options come from the new bundle's settings.
  system::HelperInstaller installer(std::get<Layout>(layout).options, serviceFor(std::get<Layout>(layout), updated));
  if (auto renewed = installer.renewServices(); !renewed) {
    writeLogLine(stderr, "io.vessora.main.installer: the helpers' supervisors are not renewed: " +
                             renewed.error().description());
  }
  return 0;
}

}  // namespace

// Returns the process's exit status. A set caller.pkexecUser means the request comes from that
// user and not from root itself, and the branches below use it to hold back what is root's alone.
int runInstallerCommand(const std::vector<std::string>& arguments, const Caller& caller) {
  if (::geteuid() != 0) return refuse("must run as root (through pkexec)");
  if (arguments.empty()) {
    return refuse("usage: authorize RIGHT | install LABEL [--bundle B] [--user UID] | remove | update --build B --signature S");
  }
  const std::string& verb = arguments.front();
  // Only root's own installs start supervisors: through pkexec it would run
  // any program of root's, with any arguments, for whoever may ask.
  if (verb == "supervise") {
    if (caller.pkexecUser) return refuse("supervise is not a command for pkexec");
    return system::runSupervisor({arguments.begin() + 1, arguments.end()});
  }
  if (verb == "authorize") {
    // Changes nothing: reaching this line as root with exactly the one known right is the whole
    // answer, given as status 0.
    return arguments.size() == 2 && arguments[1] == system::kInstallHelperRight ? 0 : refuse("unknown right");
  }
  if (verb == "update") return runUpdate(arguments, caller);
  if (verb != "install" && verb != "remove") return refuse("unknown command \"" + verb + "\"");

  std::optional<std::string> label;
  // The default is the bundle this program lies in, three levels up as in runUpdate.
  fs::path bundle = caller.program.parent_path().parent_path().parent_path();
  std::optional<uid_t> user;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--bundle" && hasValue) {
      bundle = arguments[++i];
    } else if (argument == "--user" && hasValue) {
      user = parseUser(arguments[++i]);
      if (!user) return refuse("--user takes a user id");
      if (caller.pkexecUser) return refuse("--user is root's to give");
    } else if (verb == "install" && !label && argument.rfind("--", 0) != 0) {
      label = argument;
    } else {
      // An option without its value ends up here too, as do a second label and any bare word after
      // remove.
      return refuse("unexpected argument \"" + argument + "\"");
    }
  }
  if (verb == "install" && !label) return refuse("install needs the helper's label");
  // A relative path would depend on the folder the command was started from.
  if (!bundle.is_absolute()) return refuse("the bundle must be an absolute path");

  auto layout = readLayout(bundle);
  if (auto* error = std::get_if<std::string>(&layout)) return refuse(*error);
  auto& options = std::get<Layout>(layout).options;
  // The pkexec user wins, then --user, then root: root passing --user 501 allows 501, and root
  // passing nothing allows 0. The first two never meet, since --user is refused under pkexec.
  options.allowedUser = caller.pkexecUser ? *caller.pkexecUser : user.value_or(0);
  system::HelperInstaller installer(options, serviceFor(std::get<Layout>(layout), caller));

  // Removal goes through the same layout as an install, so it works with the same configured roots
  // and the same kind of service.
  if (verb == "remove") {
    auto removed = installer.removeAll();
    return removed ? 0 : refuse(removed.error().description());
  }
  auto installed = installer.install(*label);
  if (!installed) return refuse(installed.error().description());
  const json versions = {{"identifier", installed->identifier},
                         {"shortVersion", installed->shortVersion},
                         {"bundleVersion", installed->bundleVersion}};
  // dump() without an indent keeps the JSON on a single line.
  std::printf("%s\n", versions.dump().c_str());
  return 0;
}

}  // namespace vessora::installer
