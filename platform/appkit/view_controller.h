#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/responder.h"
#include "platform/appkit/types.h"

namespace vessora::appkit {

class View;

// Owns a view, made on first use by `loadView`, and follows it into and out
// of shown windows (the appear and disappear hooks). A controller sits in
// the responder chain right after its view. Child controllers are owned.
class ViewController : public Responder {
 public:
  ViewController() = default;
  ~ViewController() override;

  // Loads the view on first use (`loadView`, then `viewDidLoad`).
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);

  // Empty for controllers made in code.
  const std::string& nibName() const { return nibName_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  Size preferredContentSize() const { return preferredContentSize_; }
  void setPreferredContentSize(Size size) { preferredContentSize_ = size; }

  // Children.
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
  void addChild(const std::shared_ptr<ViewController>& child);
  void removeFromParent();

  // Hooks; overrides call the inherited one first.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

 protected:
  void setNibName(std::string name) { nibName_ = std::move(name); }

 private:
  friend class View;
  friend class Window;
  // Runs the appear or disappear hooks once per change.
  void setAppeared(bool appeared);

  std::shared_ptr<View> view_;
  std::string nibName_;
  std::string title_;
  Size preferredContentSize_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::weak_ptr<ViewController> parent_;
  bool appeared_ = false;
};

}  // namespace vessora::appkit
