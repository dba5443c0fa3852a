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

// One argument of an Exec line: quoted, with the characters the entry
// format reserves inside quotes escaped, and then the string-level escape
// of every backslash; a percent sign would read as a field code.
std::string execArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

Result<std::string> LinkHandler::entryFor(const std::filesystem::path& program) const {
  const std::string path = program.string();
  // A line break would start a line of our choosing in the entry.
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!program.is_absolute() || control) return LinkHandlerError::unsafeProgramPath;
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << applicationName << "\n"
        << "Exec=" << execArgument(path) << " %u\n"
        << "Terminal=false\n"
        << "Categories=Network;\n"
        << "MimeType=x-scheme-handler/" << scheme << ";\n"
        << "StartupWMClass=" << applicationName << "\n";
  return entry.str();
}

Result<Void> LinkHandler::install(const std::filesystem::path& program) const {
  auto entry = entryFor(program);
  if (!entry) return entry.error();
  std::optional<std::filesystem::path> folder = applications;
  if (!folder) {
    auto data = system::userDirectory(system::UserDirectory::applicationSupport);
    if (!data) return LinkHandlerError::noDataFolder;
    folder = *data / "applications";
  }
  if (!system::createDirectories(*folder, 0755)) return LinkHandlerError::noDataFolder;
  const auto file = *folder / entryName;
  const std::string current = fileContents(file).value_or("");
  // The desktop keeps its choice of handler; it is made again only when
  // the entry is new or the program moved.
  if (current == *entry) return Void{};
  if (!system::writeFileAtomically(file, *entry, 0644)) return LinkHandlerError::writeFailed;
  const auto result = system::runCommand(xdgMime, {"default", entryName, "x-scheme-handler/" + scheme},
                                         std::chrono::seconds(10));
  if (result.failed()) {
    // Without the entry the next start tries again.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return LinkHandlerError::registrationFailed;
  }
  return Void{};
}

}  // namespace vessora::desktop
