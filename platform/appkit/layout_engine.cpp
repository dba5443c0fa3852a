#include "platform/appkit/layout_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/appkit/constraint_solver.h"
#include "platform/appkit/view.h"
#include "platform/base/diagnostics.h"

namespace vessora::appkit {

namespace {

using Solver = ConstraintSolver;
using Expr = Solver::Expression;

// Below every priority a user can give, so that leaning on current values
// never beats a real wish.
constexpr double stayPriority = -250;

double snap(double v) { return std::round(v * 1e6) / 1e6; }

Solver::Relation relationOf(LayoutRelation r) {
  switch (r) {
    case LayoutRelation::lessThanOrEqual: return Solver::Relation::lessThanOrEqual;
    case LayoutRelation::greaterThanOrEqual: return Solver::Relation::greaterThanOrEqual;
    case LayoutRelation::equal: break;
  }
  return Solver::Relation::equal;
}

bool isHorizontal(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::centerX:
    case LayoutAttribute::width: return true;
    default: return false;
  }
}

bool isDimension(LayoutAttribute a) { return a == LayoutAttribute::width || a == LayoutAttribute::height; }

std::string_view nameOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::none: break;
  }
  return "none";
}

std::string_view nameOf(LayoutRelation r) {
  switch (r) {
    case LayoutRelation::lessThanOrEqual: return "<=";
    case LayoutRelation::greaterThanOrEqual: return ">=";
    case LayoutRelation::equal: break;
  }
  return "==";
}

// A required constraint the others leave no room for is left out of the
// layout, which then differs from what its author wrote; the line says
// which one so that the conflict can be found.
void reportLeftOut(const LayoutConstraint& c) {
  std::ostringstream line;
  line << "required constraint contradicts the others and is left out: ";
  if (!c.identifier().empty()) line << '"' << c.identifier() << "\" ";
  line << nameOf(c.firstAttribute()) << ' ' << nameOf(c.relation()) << ' ';
  if (c.secondAttribute() != LayoutAttribute::none) {
    line << "other." << nameOf(c.secondAttribute());
    if (c.multiplier() != 1) line << " * " << c.multiplier();
    line << " + ";
  }
  line << c.constant();
  diagnostics::report(diagnostics::Level::error, "layout", line.str());
}

// Where each view of a tree sits in a depth-first walk, and which views
// the tree's constraints join. A view that translates its mask keeps its
// frame, so when no constraint joins its descendants to a view outside it,
// its subtree can be solved on its own: many small solves (a table's cells)
// instead of one large one. When no constraint names the view itself
// either, it need not take part in its superview's solve at all.
class TreeIndex {
 public:
  explicit TreeIndex(View& root) { walk(root); }

  bool isReferenced(const View& v) const { return referenced_.count(&v) != 0; }

  bool isIsland(const View& v) const {
    if (!v.translatesAutoresizingMaskIntoConstraints()) return false;
    const auto [lo, hi] = span_.at(&v);
    auto inside = [&, lo = lo, hi = hi](const View* x) {
      auto it = span_.find(x);
      return it != span_.end() && it->second.first > lo && it->second.first <= hi;
    };
    for (const auto& [first, second] : links_) {
      if (!second) continue;
      const bool firstInside = inside(first);
      if (firstInside == inside(second)) continue;
      // Joining the island's own root is harmless: its frame is fixed.
      if ((firstInside ? second : first) != &v) return false;
    }
    return true;
  }

 private:
  void walk(View& v) {
    const int in = next_++;
    for (const auto& sub : v.subviews()) walk(*sub);
    span_[&v] = {in, next_ - 1};
    for (const ConstraintPtr& c : v.constraints()) {
      links_.emplace_back(c->firstItem().get(), c->secondItem().get());
      referenced_.insert(links_.back().first);
      referenced_.insert(links_.back().second);
    }
  }

  int next_ = 0;
  std::set<const View*> referenced_;
  std::map<const View*, std::pair<int, int>> span_;
  std::vector<std::pair<const View*, const View*>> links_;
};

// One solve over the tree under a root. Positions live in the root's
// top-down space (y grows downwards from the root's top edge), which is the
// space anchor arithmetic is written in.
class Pass {
 public:
  struct Box {
    Solver::Variable left, top, width, height;
  };

  enum class RootSize { fixed, free, fitting };

  // Takes stock of the tree; nothing is solved yet.
  Pass(View& root, RootSize rootSize) : root_(root), rootSize_(rootSize) { collect(root, TreeIndex(root)); }

  // Everything the solve reads, in the order it reads it: two passes with
  // equal inputs come to the same frames.
  std::vector<double> inputs() const {
    std::vector<double> in;
    in.reserve(order_.size() * 16);
    auto flag = [&](bool b) { in.push_back(b ? 1 : 0); };
    auto identity = [&](const void* p) { in.push_back(static_cast<double>(reinterpret_cast<std::uintptr_t>(p))); };
    auto rect = [&](Rect r) { in.insert(in.end(), {r.origin.x, r.origin.y, r.size.width, r.size.height}); };
    in.push_back(static_cast<double>(rootSize_));
    for (View* v : order_) {
      identity(v);
      identity(v == &root_ ? nullptr : v->superview().get());
      rect(v->frame());
      rect(v->bounds());
      flag(v->isFlipped());
      flag(v->translatesAutoresizingMaskIntoConstraints());
      if (!v->translatesAutoresizingMaskIntoConstraints() || v == &root_) {
        const Size intrinsic = v->intrinsicContentSize();
        intrinsic_[v] = intrinsic;
        in.insert(in.end(), {intrinsic.width, intrinsic.height});
        for (Orientation o : {Orientation::horizontal, Orientation::vertical}) {
          in.insert(in.end(), {v->contentHuggingPriority(o), v->contentCompressionResistancePriority(o)});
        }
      }
      in.push_back(static_cast<double>(v->constraints().size()));
      for (const ConstraintPtr& c : v->constraints()) {
        identity(c->firstItem().get());
        identity(c->secondItem().get());
        in.insert(in.end(), {static_cast<double>(c->firstAttribute()), static_cast<double>(c->secondAttribute()),
                             static_cast<double>(c->relation()), c->multiplier(), c->constant(), c->priority()});
      }
    }
    return in;
  }

  void solve() {
    for (View* v : order_) {
      Box b{solver_.newVariable(), solver_.newVariable(), solver_.newVariable(), solver_.newVariable()};
      boxes_[v] = b;
    }
    pinRoot(rootSize_);
    for (View* v : order_) {
      if (v != &root_) placeByFrameOrStay(*v);
    }
    for (View* v : order_) addIntrinsicSize(*v);
    for (View* v : order_) {
      for (const ConstraintPtr& c : v->constraints()) addConstraint(*c);
    }
  }

  double value(Solver::Variable v) const { return snap(solver_.value(v)); }
  const Box& box(View* v) const { return boxes_.at(v); }
  // Subtrees left to passes of their own; their roots are in this one.
  const std::vector<View*>& islands() const { return islands_; }

  // The solved frame of each view in the pass, in its superview's space
  // (the root's: its solved size).
  std::vector<Rect> frames() const {
    std::vector<Rect> out;
    out.reserve(order_.size());
    for (View* v : order_) {
      const Box& b = boxes_.at(v);
      const Size size{value(b.width), value(b.height)};
      if (v == &root_ || v->translatesAutoresizingMaskIntoConstraints()) {
        out.push_back({{}, size});
        continue;
      }
      View* s = v->superview().get();
      const Box& sb = boxes_.at(s);
      const Point bo = s->bounds().origin;
      const double x = value(b.left) - value(sb.left) + bo.x;
      const double fromTop = value(b.top) - value(sb.top);
      const double y = s->isFlipped() ? fromTop + bo.y : value(sb.height) - fromTop - size.height + bo.y;
      out.push_back({snap(x), snap(y), size.width, size.height});
    }
    return out;
  }

  // Writes solved frames back.
  void apply(const std::vector<Rect>& frames, bool rootFixed) {
    for (size_t i = 0; i < order_.size(); ++i) {
      View* v = order_[i];
      if (v == &root_) {
        if (!rootFixed) v->setFrameSize(frames[i].size);
        continue;
      }
      if (v->translatesAutoresizingMaskIntoConstraints()) continue;
      v->setFrame(frames[i]);
    }
  }

 private:
  void collect(View& v, const TreeIndex& index) {
    order_.push_back(&v);
    for (const auto& sub : v.subviews()) {
      if (index.isIsland(*sub)) {
        if (index.isReferenced(*sub)) order_.push_back(sub.get());
        if (!sub->subviews().empty()) islands_.push_back(sub.get());
      } else {
        collect(*sub, index);
      }
    }
  }

  void equal(Expr e, double priority) { solver_.add(e, Solver::Relation::equal, priority); }
  static Expr term(Solver::Variable v, double value) {
    Expr e;
    e.add(v, 1).constant = -value;
    return e;
  }

  void pinRoot(RootSize rootSize) {
    const Box& b = boxes_.at(&root_);
    equal(term(b.left, 0), priority::required);
    equal(term(b.top, 0), priority::required);
    const Size s = root_.frame().size;
    switch (rootSize) {
      case RootSize::fixed:
        equal(term(b.width, s.width), priority::required);
        equal(term(b.height, s.height), priority::required);
        break;
      case RootSize::free:
        equal(term(b.width, s.width), stayPriority);
        equal(term(b.height, s.height), stayPriority);
        break;
      case RootSize::fitting:
        equal(term(b.width, 0), priority::fittingSizeCompression);
        equal(term(b.height, 0), priority::fittingSizeCompression);
        break;
    }
  }

  // A view that translates its mask is nailed to its frame; any other view
  // leans on its current frame at the weakest priority.
  void placeByFrameOrStay(View& v) {
    const Box& b = boxes_.at(&v);
    View& s = *v.superview();
    const Box& sb = boxes_.at(&s);
    const Rect f = v.frame();
    const Point bo = s.bounds().origin;
    const double p = v.translatesAutoresizingMaskIntoConstraints() ? priority::required : stayPriority;
    Expr left;  // left == super.left + x
    left.add(b.left, 1).add(sb.left, -1).constant = -(f.origin.x - bo.x);
    equal(left, p);
    Expr top;
    if (s.isFlipped()) {  // top == super.top + y
      top.add(b.top, 1).add(sb.top, -1).constant = -(f.origin.y - bo.y);
    } else {  // top == super.top + super.height - y - height
      top.add(b.top, 1).add(sb.top, -1).add(sb.height, -1).constant = f.origin.y - bo.y + f.size.height;
    }
    equal(top, p);
    equal(term(b.width, f.size.width), p);
    equal(term(b.height, f.size.height), p);
  }

  void addIntrinsicSize(View& v) {
    if (v.translatesAutoresizingMaskIntoConstraints() && &v != &root_) return;
    // Measured once a pass: text is the costly part of most intrinsic sizes.
    auto measured = intrinsic_.find(&v);
    const Size intrinsic = measured != intrinsic_.end() ? measured->second : v.intrinsicContentSize();
    const Box& b = boxes_.at(&v);
    for (Orientation o : {Orientation::horizontal, Orientation::vertical}) {
      const double size = o == Orientation::horizontal ? intrinsic.width : intrinsic.height;
      if (size == View::noIntrinsicMetric) continue;
      const Solver::Variable var = o == Orientation::horizontal ? b.width : b.height;
      solver_.add(term(var, size), Solver::Relation::lessThanOrEqual, v.contentHuggingPriority(o));
      solver_.add(term(var, size), Solver::Relation::greaterThanOrEqual, v.contentCompressionResistancePriority(o));
    }
  }

  // The attribute as an expression; positions are taken relative to
  // `origin` (the common ancestor) so that multipliers act as they do in
  // that ancestor's space.
  void addAttribute(Expr& e, View* v, LayoutAttribute a, double factor, const Box* origin) {
    const Box& b = boxes_.at(v);
    switch (a) {
      case LayoutAttribute::left:
      case LayoutAttribute::leading: e.add(b.left, factor); break;
      case LayoutAttribute::right:
      case LayoutAttribute::trailing: e.add(b.left, factor).add(b.width, factor); break;
      case LayoutAttribute::centerX: e.add(b.left, factor).add(b.width, factor / 2); break;
      case LayoutAttribute::top: e.add(b.top, factor); break;
      case LayoutAttribute::bottom: e.add(b.top, factor).add(b.height, factor); break;
      case LayoutAttribute::centerY: e.add(b.top, factor).add(b.height, factor / 2); break;
      case LayoutAttribute::width: e.add(b.width, factor); break;
      case LayoutAttribute::height: e.add(b.height, factor); break;
      case LayoutAttribute::none: return;
    }
    if (origin && !isDimension(a)) e.add(isHorizontal(a) ? origin->left : origin->top, -factor);
  }

  View* commonAncestor(View* a, View* b) const {
    for (View* x = a; x; x = x->superview().get()) {
      if (b == x || b->isDescendantOf(*x)) return x;
    }
    return nullptr;
  }

  void addConstraint(const LayoutConstraint& c) {
    auto first = c.firstItem();
    auto second = c.secondItem();
    if (!first || !boxes_.count(first.get())) return;
    if (c.secondAttribute() != LayoutAttribute::none && (!second || !boxes_.count(second.get()))) return;
    const Box* origin = nullptr;
    if (second && c.multiplier() != 1) {
      if (View* common = commonAncestor(first.get(), second.get())) origin = &boxes_.at(common);
    }
    Expr e;
    addAttribute(e, first.get(), c.firstAttribute(), 1, origin);
    if (second && c.secondAttribute() != LayoutAttribute::none) {
      addAttribute(e, second.get(), c.secondAttribute(), -c.multiplier(), origin);
    }
    e.constant = -c.constant();
    if (!solver_.add(e, relationOf(c.relation()), c.priority())) reportLeftOut(c);
  }

  View& root_;
  RootSize rootSize_;
  Solver solver_;
  std::vector<View*> order_;
  std::vector<View*> islands_;
  std::map<View*, Box> boxes_;
  mutable std::map<const View*, Size> intrinsic_;
};

bool anyNeedsLayout(View& v) {
  if (v.needsLayout()) return true;
  for (const auto& sub : v.subviews()) {
    if (anyNeedsLayout(*sub)) return true;
  }
  return false;
}

// What the last few solves under each root read, and the frames they came
// to, the newest first. A screen goes back and forth between a few states
// (a connection panel: disconnected, connecting, connected), each with
// texts of its own sizes, so a state shown before is laid out as it was.
// The root is only a place to look: the inputs name every view they read,
// so a new view that took a dead one's address finds a memo that is not its
// own only when the solve would come to the same frames anyway.
struct LayoutMemo {
  std::vector<double> inputs;
  std::vector<Rect> frames;
};
using LayoutMemos = std::vector<LayoutMemo>;
constexpr std::size_t kSolvesKept = 4;

LayoutMemos& memosOf(const View& root) {
  // Views live on the main thread; a test's other threads keep their own.
  static thread_local std::unordered_map<const View*, LayoutMemos> memos;
  // Memos of views long gone are dropped now and then, all at once.
  if (memos.size() > 1024 && !memos.count(&root)) memos.clear();
  return memos[&root];
}

// The frames of a kept solve that read `inputs`, moved to the front; null
// when none did.
const std::vector<Rect>* findSolve(LayoutMemos& kept, const std::vector<double>& inputs) {
  auto it = std::find_if(kept.begin(), kept.end(), [&](const LayoutMemo& m) { return m.inputs == inputs; });
  if (it == kept.end()) return nullptr;
  std::rotate(kept.begin(), it, it + 1);
  return &kept.front().frames;
}

}  // namespace

// A tree whose inputs are those of a recent solve gets that solve's frames
// again without the solver: a window laid out again with nothing changed,
// or a table's cells that only moved, cost a walk over their views.
void LayoutEngine::solve(View& root, bool rootFixed) {
  std::vector<View*> islands;
  {
    Pass pass(root, rootFixed ? Pass::RootSize::fixed : Pass::RootSize::free);
    auto inputs = pass.inputs();
    auto& kept = memosOf(root);
    const std::vector<Rect>* solved = findSolve(kept, inputs);
    if (!solved) {
      pass.solve();
      if (kept.size() == kSolvesKept) kept.pop_back();
      kept.insert(kept.begin(), LayoutMemo{std::move(inputs), pass.frames()});
      solved = &kept.front().frames;
    }
    // A copy: a frame hook that lays the tree out again changes the memos.
    const std::vector<Rect> frames = *solved;
    pass.apply(frames, rootFixed);
    islands = pass.islands();
  }
  for (View* island : islands) {
    if (anyNeedsLayout(*island)) solve(*island, true);
  }
}

namespace {

void collectPending(View& v, std::vector<std::shared_ptr<View>>& out) {
  if (v.needsLayout()) out.push_back(v.sharedAs<View>());
  for (const auto& sub : v.subviews()) collectPending(*sub, out);
}

}  // namespace

void LayoutEngine::layoutTree(View& root) {
  // A window's content view and a view that translates its mask keep the
  // size they were given.
  const bool rootFixed = root.translatesAutoresizingMaskIntoConstraints() || root.window();
  // `layout` overrides may change constraints or intrinsic sizes and ask
  // again; a few rounds settle every case the kit has.
  for (int round = 0; round < 8 && anyNeedsLayout(root); ++round) {
    solve(root, rootFixed);
    std::vector<std::shared_ptr<View>> pending;
    collectPending(root, pending);
    // Cleared first, so that what a `layout` call changes is laid out in
    // the next round.
    for (const auto& v : pending) v->needsLayout_ = false;
    for (const auto& v : pending) v->layout();
  }
}

Size LayoutEngine::fittingSize(View& view) {
  Pass pass(view, Pass::RootSize::fitting);
  pass.solve();
  const auto& b = pass.box(&view);
  return {pass.value(b.width), pass.value(b.height)};
}

}  // namespace vessora::appkit
