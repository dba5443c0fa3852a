#pragma once

namespace vessora {

// What the application coordinator asks of the application object.
class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  // Brings the application to the front, ignoring other applications.
  virtual void activate() = 0;
  virtual void hide() = 0;
  // The quit sequence is over: answers a termination request that waits for
  // it, or asks for termination when none does.
  virtual void quitEnded() = 0;
};

}  // namespace vessora
