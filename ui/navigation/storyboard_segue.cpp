/*
 * Performs a controller's segues by looking up its templates by identifier.
 */
#include "ui/navigation/storyboard_segue.h"

namespace vessora {

void SegueSource::performSegue(const std::string& identifier, const std::shared_ptr<appkit::Object>& sender) {
  if (!segueTemplates_) return;
  for (const auto& t : *segueTemplates_) {
    if (t.identifier != identifier) continue;
    NavigationStackSegue segue(identifier, segueSourceController(), t.makeDestination ? t.makeDestination() : nullptr);
    prepareForSegue(segue, sender);
    segue.perform();
    // The first match wins, so a later duplicate is not reached by name. Leaving here also keeps
    // the loop off the templates, which prepareForSegue may have replaced.
    return;
  }
}

void SegueSource::performSegueTemplates() {
  if (!segueTemplates_) return;
  // A copy: preparing for a segue may change the controller's templates.
  const auto templates = *segueTemplates_;
  for (const auto& t : templates) {
    if (t.identifier) performSegue(*t.identifier, segueSourceController());
  }
}

}  // namespace vessora
