/*
 * Refuses the toolbar action before the base window is asked, both when queried and when told to
 * perform; other actions get the base window's answer.
 */
#include "ui/controls/windows/user_interaction_pausable_window.h"

namespace vessora {

bool UserInteractionPausableWindow::respondsToAction(std::string_view action) const {
  return action != toggleToolbarShownAction && appkit::Window::respondsToAction(action);
}

bool UserInteractionPausableWindow::tryToPerform(std::string_view action,
                                                 const std::shared_ptr<appkit::Object>& sender) {
  return action != toggleToolbarShownAction && appkit::Window::tryToPerform(action, sender);
}

}  // namespace vessora
