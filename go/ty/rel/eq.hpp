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

// One change to undo when a top-level ty_eq ran out of budget.
struct EqUndo {
  enum class Kind : std::uint8_t { Parent, Rank, Binding };
  Kind kind = Kind::Parent;
  std::uint64_t idx = 0;  // element index, or class root for a binding
  std::size_t old = 0;
  std::optional<TyId> old_binding;
};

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
  std::size_t size() const { return elems_.size(); }

 private:
  friend struct TyEqState;
  void set_parent(std::size_t i, std::size_t p);
  std::vector<Elem> elems_;
  std::map<std::string, std::size_t, std::less<>> val_to_idx_;
  // Where parent and rank changes are logged while a top-level ty_eq runs.
  std::vector<EqUndo>* log_ = nullptr;
};

// The state of one identity and unification task: classes, bindings (by class root), the pairs
// under comparison and the number of comparisons made.
struct TyEqState {
  explicit TyEqState(TyCtx& cx) : cx(cx) {}
  TyEqState(const TyEqState&) = delete;
  TyEqState& operator=(const TyEqState&) = delete;

  DisjointSet vars;
  TyCtx& cx;
  absl::flat_hash_map<std::uint64_t, TyId> bindings;
  absl::flat_hash_set<std::pair<TyId, TyId>> visiting_pairs;
  std::uint64_t eq_ops = 0;
  // Set once the budget ran out; every later ty_eq answers false.
  bool over_budget = false;

  // The binding of the name's class, if any.
  std::optional<TyId> binding_of(std::string_view name);
  // Binds (or rebinds, or with none unbinds) a class root, logged for undo.
  void set_binding(std::uint64_t root, std::optional<TyId> ty);

  // Internal: the nesting depth of ty_eq and the undo log of the running top-level call.
  int depth = 0;
  std::size_t elems_at_start = 0;
  std::vector<EqUndo> undo;
  void begin_top();
  void end_top(bool rollback);
};

bool ty_eq(TyEqState& st, TyId a, TyId b);
// Pairs at equal positions, over the length of the shorter list.
bool eq_ty_lists(TyEqState& st, TyList a, TyList b);
// The fallback of ty_eq for names, instances, interfaces and the other leaf kinds.
bool eq_underlying(TyEqState& st, TyId a, TyId b);
// Every method of `a` that `b` has too (by name) has an identical type.
bool eq_method_sets(TyEqState& st, TyId a, TyId b);

}  // namespace qelvish::go_ty
