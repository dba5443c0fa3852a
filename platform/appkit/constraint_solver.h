#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace vessora::appkit {

// A linear constraint solver after the Cassowary method: an incremental
// simplex over a tableau in which constraints below the required priority
// become error terms of the objective. Priorities below 1000 are strict
// tiers: no amount of error at lower priorities buys any error at a higher
// one, and constraints of one priority weigh alike. Priority 1000 (or more)
// is required and is either met exactly or refused.
//
// The layout engine builds one solver per pass from scratch, so nothing is
// ever removed or edited here.
class ConstraintSolver {
 public:
  using Variable = std::size_t;
  enum class Relation { lessThanOrEqual, equal, greaterThanOrEqual };

  // sum(coefficient * variable) + constant, compared with zero.
  struct Expression {
    std::vector<std::pair<Variable, double>> terms;
    double constant = 0;

    Expression& add(Variable v, double coefficient) {
      terms.emplace_back(v, coefficient);
      return *this;
    }
  };

  ConstraintSolver();
  ~ConstraintSolver();
  ConstraintSolver(const ConstraintSolver&) = delete;
  ConstraintSolver& operator=(const ConstraintSolver&) = delete;

  Variable newVariable();
  // Adds `expression relation 0` at `priority`. False when a required
  // constraint contradicts the required ones already added; it is then left
  // out and the solver stays as it was.
  bool add(const Expression& expression, Relation relation, double priority);
  // The current solution's value of `v` (0 for a variable nothing touches).
  double value(Variable v) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vessora::appkit
