/*
 * Loads a controller's view on first use, keeps the links between controller, view and child
 * controllers matched in both directions, and turns changes of visibility into paired hooks.
 */
#include "platform/appkit/view_controller.h"

#include <algorithm>

#include "platform/appkit/view.h"

namespace vessora::appkit {

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    // An override must hand over its view through setView; calling view() while view_ is still
    // null would enter loadView again.
    loadView();
    if (!view_) setView(make<View>());
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_) view_->viewController_.reset();
  view_ = std::move(view);
  if (view_) view_->viewController_ = sharedAs<ViewController>();
}

void ViewController::loadView() { setView(make<View>()); }

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  // Leaving the old parent first keeps a child in one list at a time; adding it again moves it to
  // the end.
  child->removeFromParent();
  children_.push_back(child);
  child->parent_ = sharedAs<ViewController>();
}

void ViewController::removeFromParent() {
  auto p = parent();
  if (!p) return;
  auto self = sharedAs<ViewController>();
  auto& siblings = p->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  parent_.reset();
}

void ViewController::setAppeared(bool appeared) {
  if (appeared == appeared_) return;
  // Stored before the hooks run, so a nested call with the same value does nothing.
  appeared_ = appeared;
  if (appeared) {
    viewWillAppear();
    viewDidAppear();
  } else {
    viewWillDisappear();
    viewDidDisappear();
  }
}

}  // namespace vessora::appkit
