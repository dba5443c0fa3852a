/*
 * Implements a tree of layers whose property changes can animate, together with the clock
 * arithmetic and bookkeeping behind those animations. A setter stores the new value at once,
 * counts the change and may attach an animation starting from the old value. Each attached
 * animation lives in a shared record, and a check queued on the main queue ends it when local time
 * reaches its end. What shows on screen is computed separately, by copying the whole tree and
 * applying the animations to the copies, so model values stay as set. Key paths let animations
 * read and write properties here or in named sublayers.
 */
#include "platform/quartz/layer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/animation.h"
#include "platform/quartz/transaction.h"

namespace vessora::quartz {
namespace {

// A finish check that finds the animation this close to its end counts it
// as ended, so rounding between clock ticks and seconds cannot make it wait
// for another turn.
constexpr double kEndTolerance = 1e-6;

// Rounds up, so the resulting time point does not fall before the requested moment and the check
// does not run early merely through truncation.
dispatch::TimePoint toTimePoint(double mediaTime) {
  return dispatch::TimePoint(std::chrono::ceil<dispatch::Duration>(std::chrono::duration<double>(mediaTime)));
}

}  // namespace

// An empty value is valid for an optional colour and clears it. A value of another kind returns
// false and leaves `out` as it was.
bool Layer::fromValue(const Value& v, std::optional<Color>& out) {
  if (std::holds_alternative<std::monostate>(v)) {
    out.reset();
    return true;
  }
  const Color* p = std::get_if<Color>(&v);
  if (p) out = *p;
  return p != nullptr;
}

namespace {
constexpr double kLongestWait = 100.0 * 365 * 24 * 3600;

// Layers live on the main thread, but pictures are drawn on others too.
std::atomic<std::uint64_t> changeCount{0};
// A depth rather than a flag, so nested UncountedChanges work: counting resumes on this thread
// when the outermost one is destroyed.
thread_local int uncounted = 0;
}  // namespace

std::uint64_t layerChangeCount() { return changeCount.load(std::memory_order_relaxed); }

UncountedChanges::UncountedChanges() { ++uncounted; }
UncountedChanges::~UncountedChanges() { --uncounted; }

// Every change of a model layer passes here, so this is where a change made
// off the main thread is caught; presentation copies are anyone's.
void Layer::changed() const {
  if (isPresentation_) return;
  VESSORA_ASSERT_MAIN_QUEUE();
  if (uncounted == 0) changeCount.fetch_add(1, std::memory_order_relaxed);
}

double currentMediaTime() {
  return std::chrono::duration<double>(dispatch::now().time_since_epoch()).count();
}

// Shared by the layer's list and by blocks waiting on the main queue, so it can outlive both its
// place in the list and the layer. `stopped` goes from false to true once, and whoever sets it
// sends the one notification; that keeps the transactions' added and stopped counts balanced.
struct Layer::Attached {
  std::string key;
  std::shared_ptr<Animation> animation;
  std::vector<std::shared_ptr<Transaction::Group>> transactions;
  bool stopped = false;
  // Only the newest scheduled finish check acts.
  unsigned generation = 0;

  // Tells the delegate, then every transaction the animation joined.
  void notifyStopped(bool finished) const {
    if (auto d = animation->delegate.lock()) d->animationDidStop(animation, finished);
    for (const auto& t : transactions) t->animationStopped();
  }
};

Layer::~Layer() {
  // A layer that goes away takes its animations with it; those still
  // running count as removed so no transaction waits for them forever.
  for (const auto& record : animations_) {
    // A finished animation that was kept in the list has already sent its notification.
    if (record->stopped) continue;
    record->stopped = true;
    // Deferred to the queue so that delegate code does not run inside the destructor; the block
    // holds the record, not the layer.
    dispatch::Queue::main().async([record] { record->notifyStopped(false); });
  }
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // Removal comes before clamping because the layer may already be a child here. Moving A to index
  // 3 in [A, B, C] leaves [B, C], clamps the index to 2 and yields [B, C, A].
  layer->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  layer->superlayer_ = weak_from_this();
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
  changed();
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer& sibling) {
  if (!layer) return;
  // Taken out before the sibling is looked up, so the index found is still right at insertion.
  // Moving A below C in [A, B, C] finds C at 1 in [B, C] and gives [B, A, C]. If the sibling is
  // not found, the layer goes to the front of the list.
  layer->removeFromSuperlayer();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == &sibling; });
  insertSublayer(std::move(layer), it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer& sibling) {
  if (!layer) return;
  layer->removeFromSuperlayer();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const auto& l) { return l.get() == &sibling; });
  // One past the sibling, or the end of the list when the sibling is not a child of this layer.
  insertSublayer(std::move(layer), it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& siblings = parent->sublayers_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](const auto& l) { return l.get() == this; }),
                 siblings.end());
  changed();
}

std::shared_ptr<Layer> Layer::sublayerNamed(std::string_view name) const {
  for (const auto& l : sublayers_)
    if (l->name_ == name) return l;
  return nullptr;
}

Rect Layer::frame() const {
  // Position is where the anchor point sits in the superlayer. With bounds 100 by 40, anchor (0.5,
  // 0.5) and position (60, 40), the origin is (10, 20).
  return {position_.x - bounds_.size.width * anchorPoint_.x, position_.y - bounds_.size.height * anchorPoint_.y,
          bounds_.size.width, bounds_.size.height};
}

void Layer::setFrame(Rect frame) {
  // The bounds origin is kept, so content scrolled by it stays put. Size and position go through
  // their own setters, so each one that differs can start its own animation.
  setBounds({bounds_.origin, frame.size});
  setPosition({frame.origin.x + frame.size.width * anchorPoint_.x, frame.origin.y + frame.size.height * anchorPoint_.y});
}

void Layer::setBeginTime(double t) {
  beginTime_ = t;
  timingChanged();
}

void Layer::setSpeed(double s) {
  speed_ = s;
  timingChanged();
}

void Layer::setTimeOffset(double t) {
  timeOffset_ = t;
  timingChanged();
}

double Layer::convertTime(double mediaTime) const {
  std::vector<const Layer*> chain;
  // Collected from this layer up to the root, then walked backwards, since each layer's local time
  // is its children's parent time. With beginTime 10, speed 2 and timeOffset 1, a root turns media
  // time 15 into (15 - 10) * 2 + 1 = 11.
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) chain.push_back(l);
  double t = mediaTime;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    t = (t - (*it)->beginTime_) * (*it)->speed_ + (*it)->timeOffset_;
  return t;
}

// The inverse of convertTime, so it undoes this layer first and the root last: 11 becomes (11 - 1)
// / 2 + 10 = 15. A speed of 0 anywhere on the way up stops local time, so no media time
// corresponds.
std::optional<double> Layer::mediaTimeFor(double localTime) const {
  double t = localTime;
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    if (l->speed_ == 0) return std::nullopt;
    t = (t - l->timeOffset_) / l->speed_ + l->beginTime_;
  }
  return t;
}

void Layer::runAction(std::string_view key, Value oldValue) {
  // In these cases the value already stored by the setter simply stands, without animation. A
  // layer with no superlayer, such as a root, therefore does not animate implicitly.
  if (isPresentation_ || Transaction::disableActions() || superlayer_.expired()) return;
  if (auto d = delegate_.lock()) {
    // Three answers are possible: nothing falls through to the implicit animation, a null pointer
    // means no animation, and a non-null one is attached under the property's key.
    if (auto action = d->actionForLayer(*this, key)) {
      if (*action) addAnimation(*action, std::string(key));
      return;
    }
  }
  auto implicit = BasicAnimation::make(std::string(key));
  // Only the starting value is given, because the property itself already holds the new one.
  implicit->fromValue = std::move(oldValue);
  implicit->timingFunction = Transaction::animationTimingFunction();
  addAnimation(implicit, std::string(key));
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
  if (!animation || isPresentation_) return;
  // The caller's object stays untouched: durations and begin time are filled in on the copy, so
  // one animation can be added to several layers.
  std::shared_ptr<Animation> copy = animation->clone();
  copy->resolveDurations(Transaction::animationDuration());
  // A beginTime of 0 means "now", expressed in this layer's local time, which is also the time
  // animations are applied with.
  if (copy->beginTime == 0) copy->beginTime = convertTime(currentMediaTime());
  if (!key.empty()) removeAnimation(key);
  attach(std::move(copy), key);
}

void Layer::attach(std::shared_ptr<Animation> animation, std::string key) {
  auto record = std::make_shared<Attached>();
  record->key = std::move(key);
  record->animation = std::move(animation);
  // Groups open at this moment are told of the animation now and hear of its stop through
  // notifyStopped, even if it ends long after they closed.
  record->transactions = Transaction::openGroups();
  for (const auto& t : record->transactions) t->animationAdded();
  animations_.push_back(record);
  changed();
  scheduleFinishCheck(record);
}

// The record leaves the list immediately, while the "not finished" notification waits for a later
// turn of the main queue. A finished animation that was kept is just dropped, with no second
// notification.
void Layer::detach(const std::shared_ptr<Attached>& record) {
  std::erase(animations_, record);
  changed();
  if (record->stopped) return;
  record->stopped = true;
  dispatch::Queue::main().async([record] { record->notifyStopped(false); });
}

void Layer::removeAnimation(const std::string& key) {
  if (key.empty()) return;
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& r) { return r->key == key; });
  // A copy: detaching erases the vector's entry, which may be the last owner.
  if (it != animations_.end()) detach(std::shared_ptr<Attached>(*it));
}

void Layer::removeAllAnimations() {
  // Walks a copy of the list, since detach erases from the original.
  for (const auto& record : std::vector(animations_)) detach(record);
}

std::shared_ptr<const Animation> Layer::animation(const std::string& key) const {
  if (key.empty()) return nullptr;
  for (const auto& r : animations_)
    if (r->key == key) return r->animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : animations_)
    if (!r->key.empty()) keys.push_back(r->key);
  return keys;
}

bool Layer::hasRunningAnimations() const {
  return std::any_of(animations_.begin(), animations_.end(), [](const auto& r) { return !r->stopped; });
}

std::vector<std::shared_ptr<const Animation>> Layer::runningAnimations() const {
  std::vector<std::shared_ptr<const Animation>> running;
  for (const auto& r : animations_)
    if (!r->stopped) running.push_back(r->animation);
  return running;
}

void Layer::scheduleFinishCheck(const std::shared_ptr<Attached>& record) {
  const std::optional<double> end = record->animation->endTime();
  // Without an end, or with local time stopped, no check is queued. A later change of layer timing
  // comes back here through timingChanged.
  if (!end) return;
  const std::optional<double> when = mediaTimeFor(*end);
  if (!when) return;
  // An end centuries away (a repeat count like FLT_MAX) is past what a time
  // point holds; converting it would wrap into the past and the check would
  // run again at once, for ever. Such an animation never ends in practice.
  if (*when - currentMediaTime() > kLongestWait) return;
  // Raising the number makes checks queued earlier for this record return without acting.
  const unsigned generation = ++record->generation;
  // The layer is captured weakly so a pending check does not keep it alive; its destructor reports
  // the stop instead.
  dispatch::Queue::main().asyncAt(toTimePoint(*when), [weak = weak_from_this(), record, generation] {
    if (auto layer = weak.lock()) layer->finishCheck(record, generation);
  });
}

void Layer::finishCheck(const std::shared_ptr<Attached>& record, unsigned generation) {
  if (record->stopped || record->generation != generation) return;
  // Checks are queued only for animations that have an end, so there is a value to read here.
  const double end = *record->animation->endTime();
  // With an end of 2.0, a local time of 1.9999995 already counts as reached; 1.9 plans a new
  // check.
  if (convertTime(currentMediaTime()) + kEndTolerance < end) {
    // The layer's timing changed since the check was planned.
    return scheduleFinishCheck(record);
  }
  // Its last frame may lie beyond where the previous frame showed it.
  record->stopped = true;
  changed();
  if (record->animation->removedOnCompletion) std::erase(animations_, record);
  // Called directly, after the record is marked and the list updated, so a delegate that removes
  // or adds animations sees the final state and causes no second notification for this one.
  record->notifyStopped(true);
}

void Layer::timingChanged() {
  changed();
  for (const auto& record : animations_)
    if (!record->stopped) scheduleFinishCheck(record);
  // Sublayers derive their time from this one, so the planned ends of their animations move too.
  for (const auto& sub : sublayers_) sub->timingChanged();
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
  // Copying starts at the root because local time accumulates from there and superlayers may
  // animate this layer by key path.
  const Layer* root = this;
  while (auto parent = root->superlayer_.lock()) root = parent.get();
  std::shared_ptr<Layer> found;
  std::shared_ptr<Layer> tree = root->buildPresentation(currentMediaTime(), this, found);
  // The copy of `this` must keep its presentation superlayers alive for
  // callers that walk upwards; the aliasing pointer shares the tree's life.
  return std::shared_ptr<Layer>(tree, found.get());
}

std::shared_ptr<Layer> Layer::buildPresentation(double parentTime, const Layer* target,
                                                std::shared_ptr<Layer>& found) const {
  std::shared_ptr<Layer> copy = copyProperties();
  // Set before anything is applied, so setters called on the copy neither start animations nor
  // count as changes.
  copy->isPresentation_ = true;
  copy->superlayer_.reset();
  copy->sublayers_.clear();
  // The copied list shares its records with the model layer. Left in place, the copy's destructor
  // would mark the model's running animations as stopped.
  copy->animations_.clear();
  const double local = (parentTime - beginTime_) * speed_ + timeOffset_;
  for (const auto& sub : sublayers_) {
    auto subCopy = sub->buildPresentation(local, target, found);
    subCopy->superlayer_ = copy;
    copy->sublayers_.push_back(std::move(subCopy));
  }
  if (mask_) copy->mask_ = mask_->buildPresentation(local, target, found);
  // Applied after the sublayers are copied, because a "sublayers.<name>." key path must find the
  // copies. They run in the order added, each on top of what earlier ones left.
  for (const auto& record : animations_) record->animation->apply(local, *copy);
  if (this == target) found = copy;
  return copy;
}

// An unset colour and an unknown key both read as an empty value. These names match those the
// setters pass to change(), which become the key paths of implicit animations, so a new animatable
// property needs the same name in both places and in setValue.
Value Layer::value(std::string_view key) const {
  if (key == "bounds") return bounds_;
  if (key == "position") return position_;
  if (key == "anchorPoint") return anchorPoint_;
  if (key == "transform") return transform_;
  if (key == "opacity") return opacity_;
  if (key == "backgroundColor") return toValue(backgroundColor_);
  if (key == "borderColor") return toValue(borderColor_);
  if (key == "borderWidth") return borderWidth_;
  if (key == "cornerRadius") return cornerRadius_;
  if (key == "shadowColor") return toValue(shadowColor_);
  if (key == "shadowOpacity") return shadowOpacity_;
  if (key == "shadowRadius") return shadowRadius_;
  if (key == "shadowOffset") return shadowOffset_;
  return {};
}

bool Layer::setValue(std::string_view key, const Value& v) {
  if (key == "bounds") return setThrough(v, &Layer::setBounds);
  if (key == "position") return setThrough(v, &Layer::setPosition);
  if (key == "anchorPoint") return setThrough(v, &Layer::setAnchorPoint);
  if (key == "transform") return setThrough(v, &Layer::setTransform);
  if (key == "opacity") return setThrough(v, &Layer::setOpacity);
  if (key == "backgroundColor") return setThrough(v, &Layer::setBackgroundColor);
  if (key == "borderColor") return setThrough(v, &Layer::setBorderColor);
  if (key == "borderWidth") return setThrough(v, &Layer::setBorderWidth);
  if (key == "cornerRadius") return setThrough(v, &Layer::setCornerRadius);
  if (key == "shadowColor") return setThrough(v, &Layer::setShadowColor);
  if (key == "shadowOpacity") return setThrough(v, &Layer::setShadowOpacity);
  if (key == "shadowRadius") return setThrough(v, &Layer::setShadowRadius);
  if (key == "shadowOffset") return setThrough(v, &Layer::setShadowOffset);
  return false;
}

namespace {

constexpr std::string_view kSublayersPrefix = "sublayers.";

bool isRotationKey(std::string_view keyPath) {
  return keyPath == "transform.rotation.z" || keyPath == "transform.rotation";
}

// Splits "sublayers.<name>.<rest>" into the sublayer and the rest.
std::pair<Layer*, std::string_view> resolveSublayer(const Layer& layer, std::string_view keyPath) {
  // The caller has checked the prefix. "sublayers.knob.transform.rotation.z" gives the sublayer
  // "knob" and the rest "transform.rotation.z". The name ends at the first dot, so a sublayer
  // whose name contains one cannot be reached.
  keyPath.remove_prefix(kSublayersPrefix.size());
  const size_t dot = keyPath.find('.');
  if (dot == std::string_view::npos) return {nullptr, {}};
  return {layer.sublayerNamed(keyPath.substr(0, dot)).get(), keyPath.substr(dot + 1)};
}

}  // namespace

Value valueForKeyPath(const Layer& layer, std::string_view keyPath) {
  if (keyPath.starts_with(kSublayersPrefix)) {
    auto [sub, rest] = resolveSublayer(layer, keyPath);
    // Recursion lets the rest address a deeper sublayer in turn.
    return sub ? valueForKeyPath(*sub, rest) : Value{};
  }
  if (isRotationKey(keyPath)) return layer.transform().rotationAngleZ();
  return layer.value(keyPath);
}

bool setValueForKeyPath(Layer& layer, std::string_view keyPath, const Value& value) {
  if (keyPath.starts_with(kSublayersPrefix)) {
    auto [sub, rest] = resolveSublayer(layer, keyPath);
    return sub && setValueForKeyPath(*sub, rest, value);
  }
  if (isRotationKey(keyPath)) {
    const double* angle = std::get_if<double>(&value);
    if (!angle) return false;
    // Goes through the transform setter, so on a model layer the change is seen under the key
    // "transform", not under the rotation path.
    layer.setTransform(layer.transform().withRotationZ(*angle));
    return true;
  }
  return layer.setValue(keyPath, value);
}

}  // namespace vessora::quartz
