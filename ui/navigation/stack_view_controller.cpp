/*
 * Sorts the destinations of a screen's segues by identifier. Awakening performs the templates, and
 * each one comes back through prepareForSegue to land in the header, the single push destination
 * or the keyed map. A destination that is not a view controller casts to null and so clears the
 * slot it was meant for.
 */
#include "ui/navigation/stack_view_controller.h"

#include <string_view>

#include "platform/base/diagnostics.h"
#include "ui/navigation/empty_view_controller.h"

namespace vessora {

namespace {

// The last non-empty piece between "#" signs.
std::optional<std::string> lastKey(std::string_view identifier) {
  std::optional<std::string> key;
  size_t start = 0;
  while (start <= identifier.size()) {
    // Without a further "#" the search gives npos, which the minimum turns into the length, so the
    // next start lies past the end and the loop stops. "P#a#b" gives "b"; "P#" gives "P", as the
    // empty last piece is skipped.
    const size_t end = std::min(identifier.find('#', start), identifier.size());
    if (end > start) key = std::string(identifier.substr(start, end - start));
    start = end + 1;
  }
  return key;
}

}  // namespace

void StackViewController::awakeFromNib() { performSegueTemplates(); }

void StackViewController::prepareForSegue(const StoryboardSegue& segue, const std::shared_ptr<appkit::Object>&) {
  if (!segue.identifier()) return;
  const std::string& identifier = *segue.identifier();
  auto destination = std::dynamic_pointer_cast<appkit::ViewController>(segue.destination());
  if (identifier == barSegue) {
    navigationBarVC_ = destination;
    return;
  }
  if (identifier.find(pushSegue) == std::string::npos) return;
  // "…Push#key" names one of several destinations; the plain name, the one.
  if (identifier.find('#') != std::string::npos) {
    auto key = lastKey(identifier);
    if (!key) return;
    if (destination) {
      destinationViewControllers_[*key] = destination;
    } else {
      destinationViewControllers_.erase(*key);
    }
    return;
  }
  destinationViewController_ = destination;
}

ViewControllerPtr StackViewController::navigationBarViewController() {
  if (!navigationBarVC_) {
    diagnostics::report(diagnostics::Level::error, "ui", "You must set the navigationBar view controller");
    navigationBarVC_ = appkit::make<EmptyViewController>();
  }
  return navigationBarVC_;
}

}  // namespace vessora
