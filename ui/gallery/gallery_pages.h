#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/window.h"

namespace vessora::gallery {

// One picture of the kit: a window of controls in given states, made when
// the clock has reached the moment worth showing.
struct Page {
  std::string name;
  appkit::Size size;
  std::function<std::shared_ptr<appkit::Window>(appkit::Size)> make;
};

const std::vector<Page>& pages();

}  // namespace vessora::gallery
