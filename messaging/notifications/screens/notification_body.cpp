#include "messaging/notifications/screens/notification_body.h"

#include <algorithm>
#include <set>

#include "messaging/notifications/user_notification_presenter.h"
#include "platform/appkit/object.h"
#include "platform/appkit/text_view.h"

namespace vessora {

namespace {

// Room for a bullet or a number of two digits before a list item's text.
constexpr double kIndentStep = 18;
constexpr int kDeepestIndent = 4;

}  // namespace

appkit::AttributedString attributedBody(std::string_view markdown) {
  // The same rendering the desktop notification takes its text from.
  const auto rendered = UserNotificationPresenter::renderBody(std::string(markdown));
  appkit::AttributedString out;
  for (const auto& run : rendered.runs) {
    appkit::AttributedString::Run piece;
    piece.text = rendered.string.substr(run.location, run.length);
    const bool bold = run.strong || run.headingLevel > 0;
    piece.font = quartz::Font::namedOrSystem(bold ? "Spartan-Bold" : run.style.fontName, run.style.size);
    if (run.emphasis) piece.font = piece.font.slanted();
    piece.color = run.style.color;
    piece.link = run.link;
    piece.underline = run.link.has_value();
    // Deeper nesting in a message would push its text out of the row.
    piece.headIndent = std::min(run.indent, kDeepestIndent) * kIndentStep;
    out.runs.push_back(std::move(piece));
  }
  return out;
}

appkit::AttributedString cutToLines(const appkit::AttributedString& text, double width, int maxLines) {
  auto scratch = appkit::make<appkit::TextView>(appkit::Rect{0, 0, width, 1});
  scratch->setAttributedString(text);
  std::set<double> lineTops;
  std::size_t cut = text.length();
  for (const auto& fragment : scratch->fragments()) {
    lineTops.insert(fragment.frame.minY());
    if (static_cast<int>(lineTops.size()) > maxLines) {
      cut = fragment.start;
      break;
    }
  }
  if (cut >= text.length()) return text;
  appkit::AttributedString out;
  std::size_t at = 0;
  for (const auto& run : text.runs) {
    if (at >= cut) break;
    auto piece = run;
    if (at + run.text.size() > cut) piece.text.resize(cut - at);
    at += run.text.size();
    out.runs.push_back(std::move(piece));
  }
  // The break before the cut line would only add an empty line.
  while (!out.runs.empty()) {
    auto& last = out.runs.back().text;
    while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
    if (!last.empty()) break;
    out.runs.pop_back();
  }
  return out;
}

}  // namespace vessora
