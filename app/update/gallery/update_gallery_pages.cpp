/*
 * Builds the pages of the update gallery from fixed texts, so that each run draws the same
 * pictures. The table at the end pairs a page name and size with a function that makes its window,
 * and those functions all go through one helper that hosts a real UpdateViewController. Titles and
 * messages come from the localized strings, while versions and notes are written here.
 */
#include "app/update/gallery/update_gallery_pages.h"

#include "app/update/update_window.h"
#include "ui/gallery/gallery_canvas.h"

namespace vessora::gallery {
namespace {

using Kind = UpdateViewController::Kind;

// Hosts the controller's view in a page window of the given size. The size should be the one
// sizeFor gives for the content's kind, because loadView lays out its own root by that and not by
// the page.
std::shared_ptr<appkit::Window> pageOf(appkit::Size size, UpdateViewController::Content content) {
  // Only the view is handed to the window, so this list keeps the controllers alive until the
  // program ends. Their buttons refer back to them weakly.
  static std::vector<std::shared_ptr<UpdateViewController>> kept;
  auto w = pageWindow(size);
  // There is no callback: answer() checks for one before calling, so a button pressed on a page
  // does nothing.
  auto controller = appkit::make<UpdateViewController>(std::move(content), nullptr);
  kept.push_back(controller);
  place(w, controller->view(), {0, 0, size.width, size.height});
  // Moves the gallery on by half a second before the window is returned, so it isn't handed over
  // in its very first state.
  advance(0.5);
  return w;
}

// The two arguments are the new version and then the installed one, the same order showUpdateFound
// uses. The tags in the notes are deliberate: they must appear in the picture as typed.
std::shared_ptr<appkit::Window> found(appkit::Size size) {
  return pageOf(size, {Kind::found, localizedFormat("update.found.title"),
                       localizedFormat("update.found.message", {"2.1.0 (214)", "2.0.3 (207)"}),
                       "What's new in 2.1.0\n\n"
                       "- Reconnects faster after the computer wakes from sleep.\n"
                       "- The kill switch now also blocks traffic while the tunnel restarts.\n"
                       "- <b>Markup</b> in notes is shown as plain text.\n"
                       "- Fixes a crash when the server list was refreshed during a search.\n"
                       "- Updated translations and a clearer connection status."});
}

// Notes as a feed may carry them: more lines than the box holds, some too
// long for one line, and an address with a part too long for any line
// (broken between its letters where no word boundary is left).
std::shared_ptr<appkit::Window> foundWithLongNotes(appkit::Size size) {
  // The versions are longer than those of the short page as well, so the message line is also
  // drawn with wide text.
  return pageOf(size, {Kind::found, localizedFormat("update.found.title"),
                       localizedFormat("update.found.message", {"12.10.3 (20415)", "11.9.28 (19987)"}),
                       "What's new in 12.10.3\n\n"
                       "- Reconnects faster after the computer wakes from sleep, also when the Wi-Fi network it "
                       "wakes on is not the one it slept on and the old tunnel has to be torn down first.\n"
                       "- The kill switch now also blocks traffic while the tunnel restarts after a change of "
                       "protocol, port or server, and while the helper is being updated.\n"
                       "- Server list: countries, cities and servers are searched by every word of their names.\n"
                       "- Support for https://status.vessora.example/incidents/20261201/connectiontimeoutsinseveralregionsofeurope"
                       "andnorthamericaandhowtheywerefixedbyus?lang=en\n"
                       "- Fixes a crash when the server list was refreshed during a search.\n"
                       "- Fixes the traffic counter that could stop after a day without a restart.\n"
                       "- Updated translations and a clearer connection status.\n"
                       "- Smaller download: the installer now ships only what your computer needs.\n"
                       "- Many more fixes and improvements under the hood."});
}

// The notes stay empty because loadView builds the notes box only for Kind::found.
std::shared_ptr<appkit::Window> failed(appkit::Size size) {
  return pageOf(size, {Kind::failed, localizedFormat("update.failed.title"), localizedFormat("update.failed.message"),
                       ""});
}

std::shared_ptr<appkit::Window> upToDate(appkit::Size size) {
  return pageOf(size, {Kind::upToDate, localizedFormat("update.upToDate.title"),
                       localizedFormat("update.upToDate.message", {"2.0.3 (207)"}), ""});
}

}  // namespace

// The list is built on the first call and lives as long as the program, so callers may keep the
// reference. Both found pages are 460 by 320; the other two are 460 by 140. The name identifies a
// page, so changing one also affects whatever is stored under it.
const std::vector<Page>& updatePages() {
  static const std::vector<Page> all{
      {"update_found", UpdateViewController::sizeFor(Kind::found), found},
      {"update_found_long_notes", UpdateViewController::sizeFor(Kind::found), foundWithLongNotes},
      {"update_up_to_date", UpdateViewController::sizeFor(Kind::upToDate), upToDate},
      {"update_failed", UpdateViewController::sizeFor(Kind::failed), failed},
  };
  return all;
}

}  // namespace vessora::gallery
