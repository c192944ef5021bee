#pragma once
// Type identity with unification of type variables.
//
// ty_eq decides whether two types of the context's table are the same, and binds type variables
// on the way: a TyVar met against a type is bound to it (its class, when already bound, must
// agree), two variables met together are merged into one class of a union-find over names. The
// relation is deliberately loose: named types compare through their underlying types, channel
// directions, variadic marks, field tags and embedding are not compared, and type lists are
// compared over their common length only. It may answer "identical" too often, never too
// rarely; two arrays with different known lengths differ.
//
// A pair met again on its own comparison path counts as identical, so recursive types end. One
// TyEqState allows kMaxEqOps comparisons; past that budget the running top-level ty_eq answers
// "not identical", the state is put back as it was before that call (no half-made bindings
// survive) and every later ty_eq on the state answers "not identical" too.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/ty/cx/ty_ctx.hpp"

namespace qelvish::go_ty {

inline constexpr std::uint64_t kMaxEqOps = 100000;
inline constexpr const char* kEqBudgetMsg = "eq: too many eq ops";

// Union-find over type-variable names, union by rank with path compression.
class DisjointSet {
 public:
  struct Elem {
    std::string value;
    std::size_t parent = 0;
    std::size_t rank = 0;
  };

  // Adds a value that is not present yet (a present one is a broken invariant).
  std::size_t insert(std::string_view value);
  std::optional<std::size_t> index_of(std::string_view value) const;
  // The root of the value's class; none when it was never inserted.
  std::optional<std::size_t> root_of(std::string_view value);
  std::size_t find(std::size_t i);
  // Merges two classes and returns the surviving root; on equal ranks the first one's root.
  std::size_t unite(std::size_t i, std::size_t j);

  const std::vector<Elem>& elems() const { return elems_; }

 private:
  friend struct TyEqState;
  std::vector<Elem> elems_;
  std::map<std::string, std::size_t, std::less<>> val_to_idx_;
};

// The state of one identity and unification task: classes, bindings (by class root), the pairs
// under comparison and the number of comparisons made.
struct TyEqState {
  explicit TyEqState(TyCtx& cx) : cx(cx) {}

  DisjointSet vars;
  TyCtx& cx;
  absl::flat_hash_map<std::uint64_t, TyId> bindings;
  absl::flat_hash_set<std::pair<TyId, TyId>> visiting_pairs;
  std::uint64_t eq_ops = 0;
  // Set once the budget ran out; every later ty_eq answers false.
  bool over_budget = false;

  // The binding of the name's class, if any.
  std::optional<TyId> binding_of(std::string_view name);

  // Internal: nesting depth of ty_eq, for the rollback of a call that ran out of budget.
  int depth = 0;
};

bool ty_eq(TyEqState& st, TyId a, TyId b);
// Pairs at equal positions, over the length of the shorter list.
bool eq_ty_lists(TyEqState& st, TyList a, TyList b);
// The fallback of ty_eq for names, instances, interfaces and the other leaf kinds.
bool eq_underlying(TyEqState& st, TyId a, TyId b);
// Every method of `a` that `b` has too (by name) has an identical type.
bool eq_method_sets(TyEqState& st, TyId a, TyId b);

}  // namespace qelvish::go_ty
