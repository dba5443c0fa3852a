/*
 * Puts one yes-or-no question in a floating window and passes the answer to a stored callback.
 * Asking stores the callback and shows the window; a button click hides the window, takes the
 * callback out and calls it. The stored callback is the whole state of an open question: while it
 * is empty, a click reports nothing.
 */
#include "app/session_replacement_dialog.h"

#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "platform/system/bundle.h"

namespace vessora {
namespace {

std::string localized(const char* key) { return system::Bundle::main()->localizedString(key); }

}  // namespace

void SessionReplacementDialog::loadView() {
  auto root = appkit::make<appkit::View>(appkit::Rect{{0, 0}, size});
  message_ = appkit::TextField::labelWithString(localized("deeplink.replaceSession.message"));
  message_->setMaximumNumberOfLines(3);
  message_->setFrame({20, 56, size.width - 40, 54});
  root->addSubview(message_);
  // "Keep" is the safe answer, so Return gives it.
  const auto self = sharedAs<SessionReplacementDialog>();
  keep_ = appkit::Button::withTitle(localized("deeplink.replaceSession.keep"),
                                    appkit::weakAction(self, [](SessionReplacementDialog& d) { d.answer(false); }));
  keep_->setKeyEquivalent("\r");
  // With the width of 320, Keep spans x 210 to 300 and Replace 110 to 200, which leaves 10 points
  // between them.
  keep_->setFrame({size.width - 110, 16, 90, 28});
  replace_ = appkit::Button::withTitle(localized("deeplink.replaceSession.replace"),
                                       appkit::weakAction(self, [](SessionReplacementDialog& d) { d.answer(true); }));
  replace_->setFrame({size.width - 210, 16, 90, 28});
  root->addSubview(replace_);
  root->addSubview(keep_);
  setView(root);
}

void SessionReplacementDialog::ask(std::function<void(bool replace)> answer) {
  // The new callback is in place before the earlier one hears "keep", so each callback is called
  // at most once.
  if (auto earlier = std::exchange(pending_, std::move(answer))) earlier(false);
  // The window is built at the first question and shown again for later ones.
  if (!window_) {
    window_ = appkit::make<appkit::Window>(appkit::Rect{{0, 0}, size}, appkit::style::titled);
    window_->setTitle(localized("deeplink.replaceSession.title"));
    window_->setLevel(appkit::level::floating);
    // The view, not the controller: the controller holds the window.
    window_->setContentView(view());
  }
  window_->makeKeyAndOrderFront();
}

// The window is hidden and the callback taken out before it runs, so a callback that asks again
// keeps its new question and its visible window.
void SessionReplacementDialog::answer(bool replace) {
  if (window_) window_->orderOut();
  if (auto pending = std::exchange(pending_, nullptr)) pending(replace);
}

}  // namespace vessora
