/*
 * Draws the update window and carries the person's choice back to the updater. The three show
 * functions turn an outcome into content, and present() puts it into a new window with a
 * controller that lays it out by kind. A button press runs back through answer() to the callback
 * present() made, which replies and then closes the window. All of it belongs to the main queue,
 * and at most one window is kept at a time.
 */
#include "app/update/update_window.h"

#include <algorithm>

#include "platform/appkit/application.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/thread_check.h"
#include "platform/system/bundle.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/views/flipped_clip_view.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

constexpr Color kBackground = Color::rgb255(32, 40, 100);
constexpr Color kNotesBackground = Color::rgb255(46, 51, 80);
constexpr Color kSecondaryText = Color::rgb255(124, 134, 186);
constexpr Color kPrimaryButton = Color::rgb255(94, 215, 117);
constexpr Color kSecondaryButton = Color::rgb255(71, 80, 130);
constexpr double kWidth = 460;
constexpr double kMargin = 20;
constexpr double kButtonHeight = 32;

// Falls back to the system font when the named one isn't available, so text may be wider or
// narrower than planned but is still drawn.
quartz::Font spartan(const char* weight, double size) {
  return quartz::Font::namedOrSystem(std::string("Spartan-") + weight, size);
}

std::shared_ptr<appkit::TextField> label(const std::string& text, quartz::Font font, Color color) {
  auto field = appkit::TextField::labelWithString(text);
  field->setFont(std::move(font));
  field->setTextColor(color);
  // The views in this window are placed by frames, not by constraints, so the frame set later has
  // to count.
  field->setTranslatesAutoresizingMaskIntoConstraints(true);
  return field;
}

}  // namespace

// Fills the "%@" places in order. Spare arguments are dropped, and places without an argument stay
// in the text.
std::string localizedFormat(const char* key, const std::vector<std::string>& arguments) {
  std::string text = system::Bundle::main()->localizedString(key);
  std::size_t from = 0;
  for (const auto& argument : arguments) {
    const auto at = text.find("%@", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, argument);
    // The search goes on behind the inserted text, so an argument is never filled itself: "A %@ B
    // %@" with "x%@" and "y" becomes "A x%@ B y".
    from = at + argument.size();
  }
  return text;
}

// 460 by 320 with notes, 460 by 140 without. The window, the root view and the gallery pages all
// take their size from here and have to agree.
appkit::Size UpdateViewController::sizeFor(Kind kind) { return {kWidth, kind == Kind::found ? 320.0 : 140.0}; }

// The callback is taken out before it runs, so only the first press counts, even if the window is
// still closing when a second one comes. Holding it in a local also keeps it alive while it runs.
void UpdateViewController::answer(std::optional<update::UpdateChoice> choice) {
  if (auto done = std::exchange(done_, nullptr)) done(choice);
}

// An empty choice makes a button that only closes the window. The two styles swap their colours
// while pressed.
std::shared_ptr<FlatButton> UpdateViewController::makeButton(const std::string& title,
                                                              std::optional<update::UpdateChoice> choice,
                                                              bool primary) {
  auto button = appkit::make<FlatButton>();
  button->setCornerRadius(kButtonHeight / 2);
  button->setBackgroundNormalColor(primary ? kPrimaryButton : kSecondaryButton);
  button->setBackgroundHighlightColor(primary ? kSecondaryButton : kPrimaryButton);
  button->setTitleNormalColor(primary ? kBackground : Color::white());
  button->setFont(spartan("SemiBold", 12));
  button->setTitle(title);
  // The controller holds its buttons, so an action that held the controller strongly would keep
  // both alive for good.
  button->setOnAction(appkit::weakAction(sharedAs<UpdateViewController>(),
                                         [choice](UpdateViewController& self) { self.answer(choice); }));
  button->setTranslatesAutoresizingMaskIntoConstraints(true);
  return button;
}

void UpdateViewController::loadView() {
  const auto size = sizeFor(content_.kind);
  auto root = appkit::make<appkit::View>(Rect{0, 0, size.width, size.height});
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(kBackground);
  const double textWidth = size.width - 2 * kMargin;

  title_ = label(content_.title, spartan("SemiBold", 16), Color::white());
  // Vertical positions count from the bottom: in the tall window the title spans 276 to 300, which
  // leaves 20 points above it.
  title_->setFrame({kMargin, size.height - 44, textWidth, 24});
  root->addSubview(title_);
  message_ = label(content_.message, spartan("Regular", 12), kSecondaryText);
  message_->setFrame({kMargin, size.height - 68, textWidth, 18});
  root->addSubview(message_);

  const double buttonY = 16;
  if (content_.kind == Kind::found) {
    const double notesTop = size.height - 80;
    // With a height of 320 the box runs from 64 to 240, so it is 176 high and leaves 16 points
    // above the buttons.
    const double notesBottom = buttonY + kButtonHeight + 16;
    const Rect box{kMargin, notesBottom, textWidth, notesTop - notesBottom};
    auto scroll = appkit::make<appkit::ScrollView>(box);
    scroll->setWantsLayer(true);
    scroll->layer()->setBackgroundColor(kNotesBackground);
    scroll->layer()->setCornerRadius(6);
    scroll->setContentView(appkit::make<FlippedClipView>());
    scroll->setHasVerticalScroller(true);
    scroll->setTranslatesAutoresizingMaskIntoConstraints(true);
    // A plain label: the notes are never parsed, so markup in them stays
    // the characters it is made of.
    notes_ = label(content_.notes, spartan("Regular", 12), Color::white());
    notes_->setUsesSingleLineMode(false);
    notes_->setMaximumNumberOfLines(0);
    // Sets the wrapping width, 400 points, and has to come before the height is measured below;
    // the measured height depends on where lines break.
    notes_->setPreferredMaxLayoutWidth(textWidth - 20);
    // Read from the top of the box; notes longer than the box scroll in it.
    const double height = notes_->intrinsicContentSize().height;
    // The page is at least as high as the box, so short notes sit at its top and not at its
    // bottom. Notes 100 high give a page of 176 with the label at 68; notes 300 high give a page
    // of 316 with the label at 8. Both leave 8 points above the text.
    const double pageHeight = std::max(box.height(), height + 16);
    notes_->setFrame({10, pageHeight - 8 - height, textWidth - 20, height});
    auto page = appkit::make<appkit::View>(Rect{0, 0, textWidth, pageHeight});
    page->addSubview(notes_);
    scroll->setDocumentView(page);
    root->addSubview(scroll);

    // The order is relied on by the frames below and by tests that press a button by its index.
    buttons_ = {makeButton(localizedFormat("update.button.later"), update::UpdateChoice::later, false),
                makeButton(localizedFormat("update.button.installOnQuit"), update::UpdateChoice::installOnQuit, false),
                makeButton(localizedFormat("update.button.installAndRelaunch"),
                           update::UpdateChoice::installAndRelaunch, true)};
    buttons_[0]->setFrame({kMargin, buttonY, 80, kButtonHeight});
    // Placed from the right edge: this button spans 138 to 268 and the next 280 to 440, with 12
    // points between them. A longer title would need new widths here.
    buttons_[1]->setFrame({size.width - kMargin - 160 - 12 - 130, buttonY, 130, kButtonHeight});
    buttons_[2]->setFrame({size.width - kMargin - 160, buttonY, 160, kButtonHeight});
  } else {
    // There is nothing to decide in the other kinds, so the one button answers with no choice.
    buttons_ = {makeButton(localizedFormat("update.button.ok"), std::nullopt, true)};
    buttons_[0]->setFrame({size.width - kMargin - 80, buttonY, 80, kButtonHeight});
  }
  for (const auto& button : buttons_) root->addSubview(button);
  setView(root);
}

// Replaces whatever window is up. The old one is closed without its reply being called here, so a
// caller shouldn't count on an answer once another outcome is shown.
void UpdateWindow::present(UpdateViewController::Content content, std::function<void(update::UpdateChoice)> reply) {
  if (window_) window_->close();
  // The size is read first because the content is moved into the controller further down.
  const auto size = UpdateViewController::sizeFor(content.kind);
  auto window = appkit::make<appkit::Window>(Rect{0, 0, size.width, size.height},
                                             appkit::style::titled | appkit::style::closable);
  window->setTitle(localizedFormat("update.window.title"));
  // The window holds the controller and the controller holds the callback; a strong reference to
  // the window in it would close that circle and neither would be freed.
  std::weak_ptr<appkit::Window> weakWindow = window;
  content_ = appkit::make<UpdateViewController>(
      std::move(content), [weakWindow, reply = std::move(reply)](std::optional<update::UpdateChoice> choice) {
        // The updater hears the choice before the window closes. The reply may be empty, as it is
        // for the windows with only an OK button.
        if (reply && choice) reply(*choice);
        if (auto shown = weakWindow.lock()) shown->close();
      });
  window->setContentViewController(content_);
  window_ = window;
  window->makeKeyAndOrderFront();
  appkit::Application::shared().activate(true);
}

void UpdateWindow::showUpdateFound(const update::AppcastItem& item, const std::string& releaseNotes,
                                   std::function<void(update::UpdateChoice)> reply) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Gives "2.0 (200)" for short version 2.0 and build 200. Without a short version the build
  // stands in for it: "200 (200)".
  const std::string version = (item.shortVersion.empty() ? item.build : item.shortVersion) + " (" + item.build + ")";
  present({UpdateViewController::Kind::found, localizedFormat("update.found.title"),
           localizedFormat("update.found.message", {version, currentVersion_}),
           releaseNotes.empty() ? localizedFormat("update.found.noNotes") : releaseNotes},
          std::move(reply));
}

void UpdateWindow::showUpToDate() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // No notes and no reply: the button just closes the window.
  present({UpdateViewController::Kind::upToDate, localizedFormat("update.upToDate.title"),
           localizedFormat("update.upToDate.message", {currentVersion_}), ""},
          {});
}

void UpdateWindow::showUpdaterError(const Error&) {
  // The error is left unnamed because nothing here reads it; code that needs its details must take
  // them before this call.
  VESSORA_ASSERT_MAIN_QUEUE();
  // People see what to do, never the error's own text.
  present({UpdateViewController::Kind::failed, localizedFormat("update.failed.title"),
           localizedFormat("update.failed.message"), ""},
          {});
}

}  // namespace vessora
