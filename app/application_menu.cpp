/*
 * Builds the menu tree once in setUp() and ties each item to a handler by action name. Choosing an
 * item runs its handler on this object, which only posts a route; the work happens wherever the
 * navigator delivers it.
 */
#include "app/application_menu.h"

#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/system/bundle.h"

namespace vessora {

void ApplicationMenu::setUp() {
  appkit::Responder::setUp();
  setActionHandler(updateAction, [this](const auto&) { navigator_.navigate(Route::update); });
  setActionHandler(hideAction, [this](const auto&) { navigator_.navigate(Route::hide); });
  setActionHandler(quitAction, [this](const auto&) { navigator_.navigate(Route::quit); });

  const auto bundle = system::Bundle::main();
  auto submenu = std::make_shared<appkit::Menu>();
  auto update = std::make_shared<appkit::MenuItem>(bundle->localizedString("main.menu.update"), updateAction);
  // With the command key, which the desktop's Ctrl stands for: Ctrl+Q in
  // any window of the program.
  auto quit = std::make_shared<appkit::MenuItem>(bundle->localizedString("main.menu.quit"), quitAction, "q");
  for (const auto& item : {update, appkit::MenuItem::separatorItem(), quit}) {
    // The handlers above are registered on this object, so the items must target it, under the
    // same action constants, for a choice to find them.
    item->setTarget(sharedAs<appkit::Responder>());
    submenu->addItem(item);
  }
  menu_ = std::make_shared<appkit::Menu>();
  auto application = std::make_shared<appkit::MenuItem>("Application");
  application->setSubmenu(submenu);
  menu_->addItem(application);
}

}  // namespace vessora
