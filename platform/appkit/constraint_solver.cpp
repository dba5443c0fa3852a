#include "platform/appkit/constraint_solver.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vessora::appkit {

namespace {

constexpr double epsilon = 1e-8;
bool nearZero(double v) { return std::fabs(v) < epsilon; }

enum class Kind { invalid, external, slack, error, dummy };

struct Symbol {
  std::size_t id = 0;
  Kind kind = Kind::invalid;
  bool valid() const { return kind != Kind::invalid; }
  friend bool operator<(const Symbol& a, const Symbol& b) { return a.id < b.id; }
  friend bool operator==(const Symbol& a, const Symbol& b) { return a.id == b.id; }
};

// constant + sum(cells), read as "basic symbol = row" once in the tableau.
// Cells are kept sorted by symbol: rows are short and rewritten on every
// pivot, and a flat vector merges and walks far faster than a tree.
struct Row {
  using Cell = std::pair<Symbol, double>;
  double constant = 0;
  std::vector<Cell> cells;

  std::vector<Cell>::iterator find(const Symbol& s) {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const Cell& c, const Symbol& x) { return c.first < x; });
    return it != cells.end() && it->first == s ? it : cells.end();
  }
  std::vector<Cell>::const_iterator find(const Symbol& s) const { return const_cast<Row*>(this)->find(s); }

  void insert(const Symbol& s, double coefficient) {
    auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const Cell& c, const Symbol& x) { return c.first < x; });
    if (it != cells.end() && it->first == s) {
      it->second += coefficient;
      if (nearZero(it->second)) cells.erase(it);
    } else if (!nearZero(coefficient)) {
      cells.insert(it, {s, coefficient});
    }
  }
  // Adds `other` times `coefficient`, one merge of the two sorted rows.
  void insert(const Row& other, double coefficient) {
    constant += other.constant * coefficient;
    if (other.cells.empty()) return;
    static thread_local std::vector<Cell> merged;
    merged.clear();
    merged.reserve(cells.size() + other.cells.size());
    auto a = cells.begin();
    auto b = other.cells.begin();
    while (a != cells.end() || b != other.cells.end()) {
      if (b == other.cells.end() || (a != cells.end() && a->first < b->first)) {
        merged.push_back(*a++);
        continue;
      }
      const bool both = a != cells.end() && a->first == b->first;
      const double c = (both ? a->second : 0.0) + b->second * coefficient;
      if (!nearZero(c)) merged.emplace_back(b->first, c);
      if (both) ++a;
      ++b;
    }
    cells.swap(merged);
  }
  void remove(const Symbol& s) {
    if (auto it = find(s); it != cells.end()) cells.erase(it);
  }
  void reverseSign() {
    constant = -constant;
    for (auto& cell : cells) cell.second = -cell.second;
  }
  // Turns "0 = row" into "s = rest".
  void solveFor(const Symbol& s) {
    auto it = find(s);
    if (it == cells.end()) throw std::out_of_range("symbol not in row");
    const double coefficient = -1.0 / it->second;
    cells.erase(it);
    constant *= coefficient;
    for (auto& cell : cells) cell.second *= coefficient;
  }
  // Turns "lhs = row" (rhs inside) into "rhs = rest".
  void solveFor(const Symbol& lhs, const Symbol& rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
  }
  double coefficientFor(const Symbol& s) const {
    auto it = find(s);
    return it == cells.end() ? 0.0 : it->second;
  }
  void substitute(const Symbol& s, const Row& row) {
    auto it = find(s);
    if (it == cells.end()) return;
    const double coefficient = it->second;
    cells.erase(it);
    insert(row, coefficient);
  }
};

// The basic rows, found by their symbol's id (ids are handed out one after
// the other) and walked in id order, the order pivoting depends on.
class Tableau {
 public:
  void grow(const Symbol& s) {
    if (s.id >= slots_.size()) slots_.resize(s.id + 1);
    slots_[s.id].symbol = s;
  }
  Row* find(const Symbol& s) {
    if (s.id >= slots_.size() || !slots_[s.id].basic) return nullptr;
    return &slots_[s.id].row;
  }
  const Row* find(const Symbol& s) const { return const_cast<Tableau*>(this)->find(s); }
  void put(const Symbol& s, Row row) {
    grow(s);
    slots_[s.id].row = std::move(row);
    slots_[s.id].basic = true;
  }
  Row take(const Symbol& s) {
    Slot& slot = slots_[s.id];
    slot.basic = false;
    return std::move(slot.row);
  }
  template <class F>
  void forEach(F&& f) {
    for (Slot& slot : slots_) {
      if (slot.basic) f(slot.symbol, slot.row);
    }
  }

 private:
  struct Slot {
    Symbol symbol;
    Row row;
    bool basic = false;
  };
  std::vector<Slot> slots_;
};

struct Tag {
  Symbol marker;
  Symbol other;
};

// The error to minimise, one row per priority, highest first. Each row is
// minimised only as far as it leaves every higher one at its minimum, so a
// higher priority wins over any number of lower ones.
using Objective = std::map<double, Row, std::greater<>>;

}  // namespace

struct ConstraintSolver::Impl {
  std::size_t nextId = 1;
  std::vector<Symbol> variables;
  Tableau rows;
  Objective objective;
  std::unique_ptr<Objective> artificial;

  Symbol symbol(Kind kind) { return Symbol{nextId++, kind}; }

  Row createRow(const Expression& e, Relation relation, double priority, Tag& tag) {
    Row row;
    row.constant = e.constant;
    for (const auto& [variable, coefficient] : e.terms) {
      if (nearZero(coefficient)) continue;
      const Symbol s = variables.at(variable);
      if (const Row* basic = rows.find(s)) {
        row.insert(*basic, coefficient);
      } else {
        row.insert(s, coefficient);
      }
    }
    const bool required = priority >= 1000;
    if (relation != Relation::equal) {
      const double coefficient = relation == Relation::lessThanOrEqual ? 1.0 : -1.0;
      const Symbol slack = symbol(Kind::slack);
      tag.marker = slack;
      row.insert(slack, coefficient);
      if (!required) {
        const Symbol error = symbol(Kind::error);
        tag.other = error;
        row.insert(error, -coefficient);
        objective[priority].insert(error, 1.0);
      }
    } else if (!required) {
      const Symbol plus = symbol(Kind::error);
      const Symbol minus = symbol(Kind::error);
      tag.marker = plus;
      tag.other = minus;
      row.insert(plus, -1.0);
      row.insert(minus, 1.0);
      Row& tier = objective[priority];
      tier.insert(plus, 1.0);
      tier.insert(minus, 1.0);
    } else {
      const Symbol dummy = symbol(Kind::dummy);
      tag.marker = dummy;
      row.insert(dummy, 1.0);
    }
    if (row.constant < 0) row.reverseSign();
    return row;
  }

  static Symbol chooseSubject(const Row& row, const Tag& tag) {
    for (const auto& cell : row.cells) {
      if (cell.first.kind == Kind::external) return cell.first;
    }
    for (const Symbol& s : {tag.marker, tag.other}) {
      if ((s.kind == Kind::slack || s.kind == Kind::error) && row.coefficientFor(s) < 0) return s;
    }
    return {};
  }

  static bool allDummies(const Row& row) {
    for (const auto& cell : row.cells) {
      if (cell.first.kind != Kind::dummy) return false;
    }
    return true;
  }

  void substitute(const Symbol& s, const Row& row) {
    rows.forEach([&](const Symbol&, Row& r) { r.substitute(s, row); });
    for (auto& tier : objective) tier.second.substitute(s, row);
    if (artificial) {
      for (auto& tier : *artificial) tier.second.substitute(s, row);
    }
  }

  // A symbol whose increase lowers the first tier it appears in.
  static Symbol enteringSymbol(const Objective& objective) {
    for (auto tier = objective.begin(); tier != objective.end(); ++tier) {
      for (const auto& cell : tier->second.cells) {
        if (cell.second >= -epsilon || cell.first.kind == Kind::dummy) continue;
        const bool higherUntouched = std::all_of(objective.begin(), tier, [&](const auto& higher) {
          return nearZero(higher.second.coefficientFor(cell.first));
        });
        if (higherUntouched) return cell.first;
      }
    }
    return {};
  }

  Symbol leavingSymbol(const Symbol& entering) {
    double ratio = std::numeric_limits<double>::max();
    Symbol found;
    rows.forEach([&](const Symbol& basic, const Row& row) {
      if (basic.kind == Kind::external) return;
      const double c = row.coefficientFor(entering);
      if (c < 0) {
        const double r = -row.constant / c;
        if (r < ratio) {
          ratio = r;
          found = basic;
        }
      }
    });
    return found;
  }

  // Primal simplex on `target` (the objective or the artificial one).
  // Error terms are bounded below by zero and weighted positively, so the
  // objective always has a finite minimum.
  void optimize(const Objective& target) {
    for (;;) {
      const Symbol entering = enteringSymbol(target);
      if (!entering.valid()) return;
      const Symbol leaving = leavingSymbol(entering);
      if (!leaving.valid()) throw std::logic_error("unbounded layout objective");
      Row row = rows.take(leaving);
      row.solveFor(leaving, entering);
      substitute(entering, row);
      rows.put(entering, std::move(row));
    }
  }

  // Pivots only ever solve a row for a symbol in it, so the other rows stay
  // equivalent to the constraints added before; while `art` has not left
  // the basis, its row is the only one the new constraint is in, and taking
  // it out leaves the tableau as it was without the constraint (its
  // solution may still need optimizing again).
  bool addWithArtificialVariable(const Row& row) {
    const Symbol art = symbol(Kind::slack);
    rows.put(art, row);
    artificial = std::make_unique<Objective>(Objective{{0.0, row}});
    optimize(*artificial);
    const bool success = nearZero(artificial->begin()->second.constant);
    artificial.reset();
    if (rows.find(art)) {
      Row basic = rows.take(art);
      if (!success || basic.cells.empty()) return success;
      Symbol entering;
      for (const auto& cell : basic.cells) {
        if (cell.first.kind == Kind::slack || cell.first.kind == Kind::error) {
          entering = cell.first;
          break;
        }
      }
      if (!entering.valid()) return false;
      basic.solveFor(art, entering);
      substitute(entering, basic);
      rows.put(entering, std::move(basic));
    }
    rows.forEach([&](const Symbol&, Row& r) { r.remove(art); });
    for (auto& tier : objective) tier.second.remove(art);
    return success;
  }
};

ConstraintSolver::ConstraintSolver() : impl_(std::make_unique<Impl>()) {}
ConstraintSolver::~ConstraintSolver() = default;

ConstraintSolver::Variable ConstraintSolver::newVariable() {
  impl_->variables.push_back(impl_->symbol(Kind::external));
  return impl_->variables.size() - 1;
}

bool ConstraintSolver::add(const Expression& expression, Relation relation, double priority) {
  Impl& s = *impl_;
  Tag tag;
  Row row = s.createRow(expression, relation, priority, tag);
  Symbol subject = Impl::chooseSubject(row, tag);
  if (!subject.valid() && Impl::allDummies(row)) {
    if (!nearZero(row.constant)) return false;
    subject = tag.marker;
  }
  if (subject.valid()) {
    row.solveFor(subject);
    s.substitute(subject, row);
    s.rows.put(subject, std::move(row));
  } else if (!s.addWithArtificialVariable(row)) {
    // Only here can a constraint be refused (only a required one: any other
    // has an error term to take up the difference); it leaves nothing
    // behind but a solution the search for it moved away from.
    s.optimize(s.objective);
    return false;
  }
  s.optimize(s.objective);
  return true;
}

double ConstraintSolver::value(Variable v) const {
  const Row* row = impl_->rows.find(impl_->variables.at(v));
  return row ? row->constant : 0.0;
}

}  // namespace vessora::appkit
