#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vessora {

namespace system {
class SessionBusName;
}

// Makes this process the one instance of the application in this login, by
// owning the application's identifier on the session bus. When another
// instance owns it, the links of this start (or a plain reopen) go to that
// instance and the result is null: this start has nothing left to do.
// Without a session bus the application runs on its own.
struct SingleInstance {
  // The owned name (null when there is no bus); `ended` when another
  // instance took this start's work.
  std::shared_ptr<system::SessionBusName> name;
  bool ended = false;
};
SingleInstance becomeSingleInstance(const std::vector<std::string>& urls);

}  // namespace vessora
