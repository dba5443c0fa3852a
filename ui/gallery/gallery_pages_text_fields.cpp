/*
 * Builds the pages of text inputs and search boxes with fixed sample text. Most states come from
 * setters, but the field being typed in gets real focus and receives its text through the window's
 * field editor.
 */
#include "ui/gallery/gallery_pages_text_fields.h"

#include "ui/gallery/gallery_canvas.h"

#include "platform/appkit/field_editor.h"
#include "ui/controls/text_fields/rounded_secured_text_field.h"
#include "ui/controls/text_fields/rounded_text_field.h"
#include "ui/controls/text_fields/search_field.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"

namespace vessora::gallery {

namespace {

using appkit::Rect;
using quartz::Color;

// The search box reports to its owner; the gallery has nothing to filter.
struct NoOwner : SearchFieldOutput {
  void queryChanged(const std::string&) override {}
  void searchCancelled() override {}
};

}  // namespace

std::shared_ptr<appkit::Window> inputFields(appkit::Size size) {
  auto w = pageWindow(size, Color::rgb255(25, 33, 70));
  // Left column: rounded fields; right column: underline fields.
  auto name = appkit::make<RoundedTextField>();
  name->setStringValue("jane");
  place(w, name, {20, 150, 180, 30});
  auto empty = appkit::make<RoundedTextField>();
  empty->setPlaceholderString("User name");
  place(w, empty, {20, 105, 180, 30});
  auto secret = appkit::make<RoundedSecuredTextField>();
  secret->setStringValue("correct horse");
  place(w, secret, {20, 60, 180, 30});
  auto marked = appkit::make<RoundedTextField>();
  marked->setStringValue("not an e-mail");
  place(w, marked, {20, 15, 180, 30});
  // The mark goes straight onto the field's layer from outside, whereas the underline field
  // further down has a setter for its line colour.
  marked->layer()->setBorderColor(Color::systemRed());
  marked->layer()->setBorderWidth(2);

  auto user = appkit::make<UnderlineTextField>();
  user->setPlaceholder("E-mail");
  place(w, user, {230, 150, 180, 30});
  auto typing = appkit::make<UnderlineTextField>();
  place(w, typing, {230, 105, 180, 30});
  w->makeFirstResponder(typing);
  // Passing false asks for the editor without creating one, so the field must already be in the
  // window and have focus. The editor puts the text into whichever field is being edited, here the
  // one named typing.
  w->fieldEditor(false)->insertText("jane@example.org");
  auto wrong = appkit::make<UnderlineTextField>();
  wrong->setStringValue("jane@");
  wrong->setUnderlineColor(Color::systemRed());
  place(w, wrong, {230, 60, 180, 30});
  auto password = appkit::make<UnderlineSecuredTextField>();
  password->setStringValue("correct horse");
  place(w, password, {230, 15, 180, 30});
  return w;
}

std::shared_ptr<appkit::Window> searchBoxes(appkit::Size size) {
  auto w = pageWindow(size, Color::rgb255(25, 33, 70));
  // Static so that the owner is still there when the page is drawn after this function returns.
  // One object can serve both boxes because it keeps no state.
  static const auto owner = std::make_shared<NoOwner>();
  auto empty = appkit::make<SearchField>(owner);
  place(w, empty, {20, 60, 220, 24});
  auto query = appkit::make<SearchField>(owner);
  query->setStringValue("  par");
  place(w, query, {20, 20, 220, 24});
  return w;
}

}  // namespace vessora::gallery
