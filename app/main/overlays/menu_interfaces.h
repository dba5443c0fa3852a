#pragma once

#include <string>
#include <vector>

#include "app/main/overlays/menu_item.h"

namespace vessora {

// The menu page's coordinator as its presenter sees it: only whether it is
// still there to post for.
class MenuModuleOutput {
 public:
  virtual ~MenuModuleOutput() = default;
};

class MenuControllerOutput {
 public:
  virtual ~MenuControllerOutput() = default;
  virtual const std::vector<MenuItem>& menuItems() const = 0;
  // The title of a row as it reads now.
  virtual std::string title(MenuItem item) const = 0;
  virtual void close() = 0;
  virtual void quit() = 0;
  virtual void didSelectItem(int row) = 0;
};

class MenuControllerInput {
 public:
  virtual ~MenuControllerInput() = default;
  virtual void reloadItems() = 0;
};

}  // namespace vessora
