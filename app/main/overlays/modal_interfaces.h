#pragma once

#include <optional>
#include <string>

#include "ui/routes/route.h"

namespace vessora {

// The dialog's coordinator as its presenter sees it: only whether it is
// still there to post for.
class ModalModuleOutput {
 public:
  virtual ~ModalModuleOutput() = default;
};

// The presenter as the coordinator drives it.
class ModalModuleInput {
 public:
  virtual ~ModalModuleInput() = default;
  virtual void show(const Route::ModalSettings& settings) = 0;
  // Whether the dialog lies over a screen now.
  virtual bool isShown() const = 0;
  // Takes a shown dialog off its screen.
  virtual void close() = 0;
};

// The controller's two controls.
class ModalControllerOutput {
 public:
  virtual ~ModalControllerOutput() = default;
  virtual void close() = 0;
  virtual void performAction() = 0;
};

class ModalControllerInput {
 public:
  virtual ~ModalControllerInput() = default;
  // Attaches the dialog to the screen on top of the stack.
  virtual void present() = 0;
  virtual void configure(bool closable, const std::optional<std::string>& imageName,
                         const std::optional<std::string>& title, const std::optional<std::string>& description,
                         const std::optional<std::string>& buttonTitle) = 0;
  virtual void dismiss() = 0;
  virtual bool isPresented() const = 0;
};

}  // namespace vessora
