#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/object.h"

namespace vessora::appkit {

struct Event;

// Target/action. An action is a message name ("copy:", "onQuitAction");
// a responder answers the names it has registered a handler for with
// `setActionHandler`, typically from its `setUp`. A menu item keeps its
// target weakly; with no target the application walks the responder chain
// (the key window's first responder up through its next responders, the
// window, the main window's chain, the application and its delegate) and
// the first responder with a handler for the name receives it. The sender
// is the object that sent the action (a control, a menu item), or null.
using Action = std::string;
using ActionHandler = std::function<void(const std::shared_ptr<Object>& sender)>;

// An object in the responder chain: it receives events and actions and
// passes what it does not handle to its next responder.
class Responder : public Object {
 public:
  std::shared_ptr<Responder> nextResponder() const { return nextResponder_.lock(); }
  void setNextResponder(std::weak_ptr<Responder> next) { nextResponder_ = std::move(next); }

  // Actions.
  void setActionHandler(Action action, ActionHandler handler);
  void removeActionHandler(std::string_view action);
  virtual bool respondsToAction(std::string_view action) const;
  // Runs the handler for `action` when this responder has one.
  virtual bool tryToPerform(std::string_view action, const std::shared_ptr<Object>& sender);

  // First responder status.
  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }
  // What the window keeps as first responder once this one became it; a
  // text field hands over to its field editor.
  virtual std::shared_ptr<Responder> firstResponderStandIn() { return sharedAs<Responder>(); }

  // Events; each passes the event to the next responder unless overridden.
  virtual void mouseDown(const Event& event);
  virtual void mouseUp(const Event& event);
  virtual void rightMouseDown(const Event& event);
  virtual void rightMouseUp(const Event& event);
  virtual void otherMouseDown(const Event& event);
  virtual void mouseDragged(const Event& event);
  virtual void mouseMoved(const Event& event);
  virtual void mouseEntered(const Event& event);
  virtual void mouseExited(const Event& event);
  virtual void scrollWheel(const Event& event);
  virtual void keyDown(const Event& event);
  virtual void keyUp(const Event& event);
  // Command-key shortcuts; true when handled.
  virtual bool performKeyEquivalent(const Event& event);

 private:
  std::weak_ptr<Responder> nextResponder_;
  std::map<Action, ActionHandler, std::less<>> actions_;
};

}  // namespace vessora::appkit
