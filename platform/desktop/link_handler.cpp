#include "platform/desktop/link_handler.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include "platform/base/file_contents.h"
#include "platform/system/atomic_file.h"
#include "platform/system/command_runner.h"
#include "platform/system/user_directories.h"

namespace vessora::desktop {

std::string describe(LinkHandlerError error) {
  switch (error) {
    case LinkHandlerError::unsafeProgramPath: return "the program's path cannot go in a desktop entry";
    case LinkHandlerError::noDataFolder: return "no applications folder for the user";
    case LinkHandlerError::writeFailed: return "the desktop entry could not be written";
    case LinkHandlerError::registrationFailed: return "xdg-mime did not take the link handler";
  }
  return "link handler error";
}

namespace {

// The entry earlier versions wrote, which took links as arguments.
constexpr const char* kFormerEntryName = "vessoravpn.desktop";

// What the Desktop Entry rules reserve: an argument holding any of them
// goes in double quotes. Every other one goes bare, as readers that take
// the line apart at its spaces (xdg-open outside the desktops it knows)
// need it: they would look for a program whose name has the quotes in it.
bool needsQuotes(const std::string& path) {
  return path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

// The path as one argument (in double quotes, with what a shell reads
// inside them escaped, when it must be quoted), and then the key-file
// escape of every backslash: what both an entry's Exec line and a bus
// service's take, read in those two steps.
std::string execArgument(const std::string& path, bool entry) {
  const bool quoted = needsQuotes(path);
  std::string out = quoted ? "\"" : "";
  for (char c : path) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // A percent sign in an entry would read as a field code.
    if (entry && c == '%') out += '%';
    out += c;
  }
  if (quoted) out += '"';
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A line break would start a line of our choosing in either file.
bool isSafeProgram(const std::filesystem::path& program) {
  const std::string path = program.string();
  return program.is_absolute() && std::none_of(path.begin(), path.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

}  // namespace

Result<std::string> LinkHandler::entryFor(const std::filesystem::path& program) const {
  if (!isSafeProgram(program)) return LinkHandlerError::unsafeProgramPath;
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << applicationName << "\n"
        << "Exec=" << execArgument(program.string(), true) << " %u\n"
        << "DBusActivatable=true\n"
        << "Terminal=false\n"
        << "Categories=Network;\n"
        << "MimeType=x-scheme-handler/" << scheme << ";\n"
        << "StartupWMClass=" << applicationName << "\n";
  return entry.str();
}

Result<std::string> LinkHandler::serviceFor(const std::filesystem::path& program) const {
  if (!isSafeProgram(program)) return LinkHandlerError::unsafeProgramPath;
  return "[D-BUS Service]\nName=" + busName + "\nExec=" + execArgument(program.string(), false) + "\n";
}

Result<Void> LinkHandler::install(const std::filesystem::path& program) const {
  auto entry = entryFor(program);
  if (!entry) return entry.error();
  auto service = serviceFor(program);
  if (!service) return service.error();
  std::optional<std::filesystem::path> data = dataHome;
  if (!data) data = system::userDirectory(system::UserDirectory::applicationSupport);
  if (!data) return LinkHandlerError::noDataFolder;
  const auto applications = *data / "applications";
  const auto services = *data / "dbus-1" / "services";
  if (!system::createDirectories(applications, 0755) || !system::createDirectories(services, 0755)) {
    return LinkHandlerError::noDataFolder;
  }
  // The service goes first: an entry that is started over the bus finds
  // the bus able to start it.
  const auto serviceFile = services / (busName + ".service");
  if (fileContents(serviceFile).value_or("") != *service &&
      !system::writeFileAtomically(serviceFile, *service, 0644)) {
    return LinkHandlerError::writeFailed;
  }
  std::error_code ignored;
  std::filesystem::remove(applications / kFormerEntryName, ignored);
  const auto file = applications / entryName();
  // The desktop keeps its choice of handler; it is made again only when
  // the entry is new or the program moved.
  if (fileContents(file).value_or("") == *entry) return Void{};
  if (!system::writeFileAtomically(file, *entry, 0644)) return LinkHandlerError::writeFailed;
  const auto result = system::runCommand(xdgMime, {"default", entryName(), "x-scheme-handler/" + scheme},
                                         std::chrono::seconds(10));
  if (result.failed()) {
    // Without the entry the next start tries again.
    std::filesystem::remove(file, ignored);
    return LinkHandlerError::registrationFailed;
  }
  return Void{};
}

}  // namespace vessora::desktop
