#include "platform/appkit/constraint_solver.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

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
struct Row {
  double constant = 0;
  std::map<Symbol, double> cells;

  void insert(const Symbol& s, double coefficient) {
    double& c = cells[s];
    c += coefficient;
    if (nearZero(c)) cells.erase(s);
  }
  void insert(const Row& other, double coefficient) {
    constant += other.constant * coefficient;
    for (const auto& [s, c] : other.cells) insert(s, c * coefficient);
  }
  void remove(const Symbol& s) { cells.erase(s); }
  void reverseSign() {
    constant = -constant;
    for (auto& cell : cells) cell.second = -cell.second;
  }
  // Turns "0 = row" into "s = rest".
  void solveFor(const Symbol& s) {
    const double coefficient = -1.0 / cells.at(s);
    cells.erase(s);
    constant *= coefficient;
    for (auto& cell : cells) cell.second *= coefficient;
  }
  // Turns "lhs = row" (rhs inside) into "rhs = rest".
  void solveFor(const Symbol& lhs, const Symbol& rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
  }
  double coefficientFor(const Symbol& s) const {
    auto it = cells.find(s);
    return it == cells.end() ? 0.0 : it->second;
  }
  void substitute(const Symbol& s, const Row& row) {
    auto it = cells.find(s);
    if (it == cells.end()) return;
    const double coefficient = it->second;
    cells.erase(it);
    insert(row, coefficient);
  }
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
  std::map<Symbol, Row> rows;
  Objective objective;
  std::unique_ptr<Objective> artificial;

  Symbol symbol(Kind kind) { return Symbol{nextId++, kind}; }

  Row createRow(const Expression& e, Relation relation, double priority, Tag& tag) {
    Row row;
    row.constant = e.constant;
    for (const auto& [variable, coefficient] : e.terms) {
      if (nearZero(coefficient)) continue;
      const Symbol s = variables.at(variable);
      if (auto it = rows.find(s); it != rows.end()) {
        row.insert(it->second, coefficient);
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
    for (auto& entry : rows) entry.second.substitute(s, row);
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

  std::map<Symbol, Row>::iterator leavingRow(const Symbol& entering) {
    double ratio = std::numeric_limits<double>::max();
    auto found = rows.end();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (it->first.kind == Kind::external) continue;
      const double c = it->second.coefficientFor(entering);
      if (c < 0) {
        const double r = -it->second.constant / c;
        if (r < ratio) {
          ratio = r;
          found = it;
        }
      }
    }
    return found;
  }

  // Primal simplex on `target` (the objective or the artificial one).
  // Error terms are bounded below by zero and weighted positively, so the
  // objective always has a finite minimum.
  void optimize(const Objective& target) {
    for (;;) {
      const Symbol entering = enteringSymbol(target);
      if (!entering.valid()) return;
      auto it = leavingRow(entering);
      if (it == rows.end()) throw std::logic_error("unbounded layout objective");
      const Symbol leaving = it->first;
      Row row = std::move(it->second);
      rows.erase(it);
      row.solveFor(leaving, entering);
      substitute(entering, row);
      rows[entering] = std::move(row);
    }
  }

  bool addWithArtificialVariable(const Row& row) {
    const Symbol art = symbol(Kind::slack);
    rows[art] = row;
    artificial = std::make_unique<Objective>(Objective{{0.0, row}});
    optimize(*artificial);
    const bool success = nearZero(artificial->begin()->second.constant);
    artificial.reset();
    if (auto it = rows.find(art); it != rows.end()) {
      Row basic = std::move(it->second);
      rows.erase(it);
      if (basic.cells.empty()) return success;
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
      rows[entering] = std::move(basic);
    }
    for (auto& entry : rows) entry.second.remove(art);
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
    s.rows[subject] = std::move(row);
  } else {
    // Only here can a constraint be refused (only a required one: any other
    // has an error term to take up the difference), and a refused one must
    // leave nothing behind. A copy of the tableau is the simplest way back;
    // taking it for every constraint would make a pass quadratic.
    auto savedRows = s.rows;
    auto savedObjective = s.objective;
    if (!s.addWithArtificialVariable(row)) {
      s.rows = std::move(savedRows);
      s.objective = std::move(savedObjective);
      return false;
    }
  }
  s.optimize(s.objective);
  return true;
}

double ConstraintSolver::value(Variable v) const {
  auto it = impl_->rows.find(impl_->variables.at(v));
  return it == impl_->rows.end() ? 0.0 : it->second.constant;
}

}  // namespace vessora::appkit
