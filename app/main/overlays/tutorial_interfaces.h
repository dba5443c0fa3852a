#pragma once

#include <string>

namespace vessora {

// The tutorial's coordinator as the presenter sees it.
class TutorialOutputProtocol {
 public:
  virtual ~TutorialOutputProtocol() = default;
  // Drops the module (the presenter, and with it the sheet).
  virtual void clearModule() = 0;
  // The e-mail of the loaded customer record; empty without one.
  virtual std::string customerEmail() const = 0;
  // The address the verification screen stored; empty when none is.
  virtual std::string verifiedEmail() const = 0;
  virtual void forgetVerifiedEmail() = 0;
};

class TutorialModuleInput {
 public:
  virtual ~TutorialModuleInput() = default;
  virtual void start() = 0;
  virtual bool isSheetShown() const = 0;
};

class TutorialInteractorInput {
 public:
  virtual ~TutorialInteractorInput() = default;
  virtual std::string username() = 0;
  virtual std::string password() = 0;
};

class TutorialControllerOutput {
 public:
  virtual ~TutorialControllerOutput() = default;
  virtual void viewDidLoad() = 0;
  virtual void useTheApp() = 0;
};

struct TutorialFill {
  std::string email;
  std::string username;
  std::string password;
};

class TutorialControllerInput {
 public:
  virtual ~TutorialControllerInput() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isShown() const = 0;
  virtual void fill(const TutorialFill& values) = 0;
};

}  // namespace vessora
