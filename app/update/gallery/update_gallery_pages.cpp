#include "app/update/gallery/update_gallery_pages.h"

#include "app/update/update_window.h"
#include "ui/gallery/gallery_canvas.h"

namespace vessora::gallery {
namespace {

using Kind = UpdateViewController::Kind;

std::shared_ptr<appkit::Window> pageOf(appkit::Size size, UpdateViewController::Content content) {
  static std::vector<std::shared_ptr<UpdateViewController>> kept;
  auto w = pageWindow(size);
  auto controller = appkit::make<UpdateViewController>(std::move(content), nullptr);
  kept.push_back(controller);
  place(w, controller->view(), {0, 0, size.width, size.height});
  advance(0.5);
  return w;
}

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

std::shared_ptr<appkit::Window> upToDate(appkit::Size size) {
  return pageOf(size, {Kind::upToDate, localizedFormat("update.upToDate.title"),
                       localizedFormat("update.upToDate.message", {"2.0.3 (207)"}), ""});
}

}  // namespace

const std::vector<Page>& updatePages() {
  static const std::vector<Page> all{
      {"update_found", UpdateViewController::sizeFor(Kind::found), found},
      {"update_up_to_date", UpdateViewController::sizeFor(Kind::upToDate), upToDate},
  };
  return all;
}

}  // namespace vessora::gallery
