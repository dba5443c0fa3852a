#include "app/link_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "foundation/support/lowercased.h"
#include "platform/base/diagnostics.h"
#include "platform/base/printable_text.h"
#include "ui/routes/route.h"

extern char** environ;

namespace vessora {
namespace {

// The scheme as the generic URL syntax has it, lower-cased; empty when the
// text has none.
std::string schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(url[0])) return {};
  for (char c : url.substr(0, colon)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return lowercased(url.substr(0, colon));
}

}  // namespace

bool isOpenableLink(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const auto scheme = schemeOf(url);
  if (scheme == "http" || scheme == "https") return url.substr(scheme.size() + 1).starts_with("//");
  return scheme == "mailto" || scheme == kApplicationScheme;
}

bool LinkOpener::open(const std::string& url) const {
  if (!isOpenableLink(url)) {
    diagnostics::report(diagnostics::Level::warning, "shell",
                        "refused to open the link " + printableText(linkWithoutQuery(url)));
    return false;
  }
  std::vector<std::string> arguments = opener_;
  arguments.push_back(url);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    diagnostics::report(diagnostics::Level::error, "shell", "cannot start the link opener " + opener_.front());
    return false;
  }
  // The opener ends on its own once the desktop has the link.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace vessora
