#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/routes/openable_link.h"

namespace vessora {

// Hands links to the desktop's opener program, as one argument of its own
// (never through a shell). A refused link is logged without its query and
// dropped.
class LinkOpener {
 public:
  // `opener` is the program and its leading arguments; the link follows.
  explicit LinkOpener(std::vector<std::string> opener = {"xdg-open"}) : opener_(std::move(opener)) {}

  // True when the opener was started.
  bool open(const std::string& url) const;

 private:
  std::vector<std::string> opener_;
};

}  // namespace vessora
