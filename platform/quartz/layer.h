#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/quartz/color.h"
#include "platform/quartz/geometry.h"
#include "platform/quartz/value.h"

namespace vessora::quartz {

class Animation;
class Image;
class Layer;

// Seconds on the process clock (dispatch::now()), the time every layer tree
// runs on.
double currentMediaTime();

// How many times a model layer changed in a way that may show (a property,
// the tree, an animation added, removed or ended, local time), in the whole
// process. While it stays the same, a picture drawn again differs from the
// last one only where running animations move things.
std::uint64_t layerChangeCount();

// Changes made on this thread while one lives are not counted: for a change
// undone before anything else looks (a window drawn from its own corner).
class UncountedChanges {
 public:
  UncountedChanges();
  ~UncountedChanges();
  UncountedChanges(const UncountedChanges&) = delete;
  UncountedChanges& operator=(const UncountedChanges&) = delete;
};

// Decides what a property change on a layer does. A view that backs itself
// with a layer answers "no action" outside its own animation contexts.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  // Nothing leaves the choice to the layer (an implicit animation); a null
  // animation means the change takes effect at once.
  virtual std::optional<std::shared_ptr<Animation>> actionForLayer(const Layer& layer, std::string_view key) = 0;
};

enum class ContentsGravity { resize, resizeAspect, resizeAspectFill, center };

// A node of the layer tree. Layers are shared objects: a layer owns its
// sublayers and its mask and knows its superlayer weakly. Changing an
// animatable property of a layer that sits in a tree runs an implicit
// animation unless the transaction disables actions or the delegate says
// otherwise. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  virtual ~Layer();
  static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

  // Tree. Adding a layer takes it out of its previous superlayer first.
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer& sibling);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer& sibling);
  void removeFromSuperlayer();
  // The first direct sublayer with that name.
  std::shared_ptr<Layer> sublayerNamed(std::string_view name) const;

  const std::string& name() const { return name_; }
  void setName(std::string name) { assign(name_, std::move(name)); }
  std::weak_ptr<LayerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<LayerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Geometry. The frame is derived from position, bounds and anchor point
  // (with the transform left out, as for an untransformed layer).
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds) { change("bounds", bounds_, bounds); }
  Point position() const { return position_; }
  void setPosition(Point position) { change("position", position_, position); }
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchor) { change("anchorPoint", anchorPoint_, anchor); }
  Rect frame() const;
  void setFrame(Rect frame);
  Transform3D transform() const { return transform_; }
  void setTransform(const Transform3D& t) { change("transform", transform_, t); }
  // When true, y inside this layer runs the other way from its
  // superlayer's: the sublayers of a flipped view's layer in a non-flipped
  // superview are laid out from the top edge down, and those of a
  // non-flipped view's layer in a flipped one from the bottom edge up.
  bool isGeometryFlipped() const { return geometryFlipped_; }
  void setGeometryFlipped(bool flipped) { assign(geometryFlipped_, flipped); }

  // Appearance.
  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { change("opacity", opacity_, opacity); }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { assign(hidden_, hidden); }
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> c) { change("backgroundColor", backgroundColor_, c); }
  std::optional<Color> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<Color> c) { change("borderColor", borderColor_, c); }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { change("borderWidth", borderWidth_, w); }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { change("cornerRadius", cornerRadius_, r); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { assign(masksToBounds_, masks); }
  // Only the mask's alpha counts; it lives in this layer's coordinates.
  std::shared_ptr<Layer> mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask) { assign(mask_, std::move(mask)); }

  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c) { change("shadowColor", shadowColor_, c); }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { change("shadowOpacity", shadowOpacity_, o); }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { change("shadowRadius", shadowRadius_, r); }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size o) { change("shadowOffset", shadowOffset_, o); }

  std::shared_ptr<const Image> contents() const { return contents_; }
  void setContents(std::shared_ptr<const Image> image) { assign(contents_, std::move(image)); }
  ContentsGravity contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(ContentsGravity g) { assign(contentsGravity_, g); }
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double s) { assign(contentsScale_, s); }

  // Local time. local = (parent time - beginTime) * speed + timeOffset, the
  // root's parent time being the media time.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t);
  double speed() const { return speed_; }
  void setSpeed(double s);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t);
  // This layer's local time at media time `mediaTime`.
  double convertTime(double mediaTime) const;

  // Animations. The layer attaches a copy; an empty key attaches it without
  // a key. A key already in use is replaced, and the replaced animation's
  // delegate hears that it did not finish.
  void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = {});
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  std::shared_ptr<const Animation> animation(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // Whether an animation on this layer, keyed or not, has yet to reach its
  // end: one kept after it finished shows a still picture.
  bool hasRunningAnimations() const;
  // Those animations, keyed or not, in the order they were added.
  std::vector<std::shared_ptr<const Animation>> runningAnimations() const;

  // A copy of this layer as it shows at the current media time, with its
  // sublayers, every running animation applied (also those of its
  // superlayers that address it through "sublayers.<name>.").
  std::shared_ptr<Layer> presentationLayer() const;

  // Key-value access by property name, as animations use it.
  virtual Value value(std::string_view key) const;
  // False when the key is unknown or the value of the wrong kind.
  virtual bool setValue(std::string_view key, const Value& value);

 protected:
  Layer(const Layer&) = default;
  // A copy of this layer's own properties, without tree or animations.
  virtual std::shared_ptr<Layer> copyProperties() const { return std::shared_ptr<Layer>(new Layer(*this)); }

  template <typename T>
  void change(std::string_view key, T& field, const T& newValue) {
    if (field == newValue) return;
    Value old = toValue(field);
    field = newValue;
    changed();
    runAction(key, std::move(old));
  }
  // Sets a property that no animation runs on.
  template <typename T>
  void assign(T& field, T newValue) {
    if (field == newValue) return;
    field = std::move(newValue);
    changed();
  }
  // Counts a change of this model layer (a presentation copy's do not count).
  void changed() const;
  static Value toValue(const std::optional<Color>& c) { return c ? Value(*c) : Value(); }
  template <typename T>
  static Value toValue(const T& v) { return Value(v); }
  template <typename T>
  static bool fromValue(const Value& v, T& out) {
    const T* p = std::get_if<T>(&v);
    if (p) out = *p;
    return p != nullptr;
  }
  static bool fromValue(const Value& v, std::optional<Color>& out);
  // Key-value writes go through the setters, so they act like any change.
  template <typename L, typename T>
  bool setThrough(const Value& v, void (L::*setter)(T)) {
    std::decay_t<T> converted{};
    if (!fromValue(v, converted)) return false;
    (static_cast<L*>(this)->*setter)(converted);
    return true;
  }

 private:
  struct Attached;

  void runAction(std::string_view key, Value oldValue);
  void attach(std::shared_ptr<Animation> animation, std::string key);
  void detach(const std::shared_ptr<Attached>& record);
  void scheduleFinishCheck(const std::shared_ptr<Attached>& record);
  void finishCheck(const std::shared_ptr<Attached>& record, unsigned generation);
  void timingChanged();
  std::optional<double> mediaTimeFor(double localTime) const;
  std::shared_ptr<Layer> buildPresentation(double parentTime, const Layer* target,
                                           std::shared_ptr<Layer>& found) const;

  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::string name_;
  std::weak_ptr<LayerDelegate> delegate_;

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  Transform3D transform_;
  bool geometryFlipped_ = false;

  double opacity_ = 1;
  bool hidden_ = false;
  std::optional<Color> backgroundColor_;
  std::optional<Color> borderColor_ = Color::black();
  double borderWidth_ = 0;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  std::shared_ptr<Layer> mask_;
  std::optional<Color> shadowColor_ = Color::black();
  double shadowOpacity_ = 0;
  double shadowRadius_ = 3;
  Size shadowOffset_{0, -3};
  std::shared_ptr<const Image> contents_;
  ContentsGravity contentsGravity_ = ContentsGravity::resize;
  double contentsScale_ = 1;

  double beginTime_ = 0;
  double speed_ = 1;
  double timeOffset_ = 0;

  std::vector<std::shared_ptr<Attached>> animations_;
  // Presentation copies never run actions or keep animations.
  bool isPresentation_ = false;
};

// Reads and writes through a key path: a property name, "transform.rotation.z"
// (also "transform.rotation"), or "sublayers.<name>." followed by a key path
// of that sublayer.
Value valueForKeyPath(const Layer& layer, std::string_view keyPath);
bool setValueForKeyPath(Layer& layer, std::string_view keyPath, const Value& value);

}  // namespace vessora::quartz
