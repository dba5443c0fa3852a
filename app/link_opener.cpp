/*
 * Checks a link, starts the opener program with the link as its last argument, and returns without
 * waiting for that program to finish. A detached thread waits for the child, so that it does not
 * remain as a zombie.
 */
#include "app/link_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/base/diagnostics.h"
#include "platform/base/printable_text.h"
#include "ui/routes/route.h"

extern char** environ;

namespace vessora {

bool LinkOpener::open(const std::string& url) const {
  if (!isOpenableLink(url)) {
    diagnostics::report(diagnostics::Level::warning, "shell",
                        "refused to open the link " + printableText(linkWithoutQuery(url)));
    return false;
  }
  std::vector<std::string> arguments = opener_;
  arguments.push_back(url);
  // These pointers lead into `arguments`, which must stay unchanged until the spawn returns.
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
