#pragma once
// Constant evaluation: the values of Go constant expressions, read from syntax.
//
// ConstEval computes what an expression evaluates to when Go computes it at compile time:
// literals, constant names (of the package, of a function body, of imported packages through
// the values their stubs keep), `iota`, operators, conversions to basic types, `len` of a
// string constant or of an array, and `unsafe.Sizeof`/`Alignof` of types whose layout is known.
// It answers none for anything else, including a constant whose value it cannot compute; callers
// then keep what they know without the value (an array of unknown length). Types it needs (the
// type of a typed constant, the operand of `len` or `Sizeof`) are converted from their written
// form, never typed through the checker's memo, so evaluation is safe while a package stub is
// still being filled.
//
// One evaluator per checker; it memoises the value of every constant name it evaluated. Written
// once over the tree layer; const_eval_impl.hpp holds the definitions, instantiated for both.

#include <cstdint>
#include <memory>
#include <optional>

#include "go/ty/cx/ty_ctx.hpp"
#include "go/ty/resolve/resolve.hpp"
#include "go/ty/ty/const_val.hpp"

namespace qelvish::go_ty {

// Evaluations nested deeper than this (through names, operands and types) give none.
inline constexpr int kMaxConstEvalDepth = 400;

template <typename L>
class ConstEval {
 public:
  using Ref = typename L::Ref;

  ConstEval(const ResolveResult<L>& res, TyCtx& cx);
  ~ConstEval();
  ConstEval(const ConstEval&) = delete;
  ConstEval& operator=(const ConstEval&) = delete;

  // Forgets what was evaluated for nodes of a tree that is being replaced.
  void forget_tree(const core::RawTree* tree);

  // The value of an expression outside any constant declaration (no `iota`).
  std::optional<ConstVal> value(const Ref& expr) { return eval(expr, -1); }
  // The value of a declared constant: an Id token of the name list of a `const` spec.
  std::optional<ConstVal> name_value(const Ref& name);
  // The length an expression gives an array type: a constant integer in the range of int.
  std::optional<std::uint64_t> arr_len(const Ref& expr);
  // The length of `[...]T{...}` from its brace value: the highest index plus one.
  std::optional<std::uint64_t> lit_len(const Ref& value);
  // The size in bytes of a type on 64-bit targets, where its layout is known.
  std::optional<std::uint64_t> size_of(TyId ty) { return layout(ty, 0).first; }

 private:
  struct DepthGuard;
  // A const spec's iota, and the spec whose values it takes (itself, or the last one before it
  // with values; the null id when there is none).
  struct SpecPlace {
    int iota = 0;
    core::NodeId source;
  };
  SpecPlace spec_place(const Ref& spec);
  std::optional<ConstVal> eval(const Ref& e, int iota);
  std::optional<ConstVal> eval_id(const Ref& e, int iota);
  std::optional<ConstVal> eval_sel(const Ref& e);
  std::optional<ConstVal> eval_call(const Ref& e, int iota);
  // The value of a constant of another package, from its stub.
  std::optional<ConstVal> stub_value(const GoPackId& pack, std::string_view name);
  // The type a callee names when the call is a conversion.
  std::optional<TyId> callee_ty(const Ref& callee);
  // The type of an operand of `len`/`Sizeof`, as its written form gives it.
  std::optional<TyId> written_ty(const Ref& e, int iota);
  std::optional<TyId> name_written_ty(const Ref& name);
  TyId conv(const Ref& ty);
  // The basic kind of a type's underlying type.
  std::optional<BasicKind> basic_of(TyId ty);
  // Size and alignment of a type; none where unknown.
  std::pair<std::optional<std::uint64_t>, std::uint64_t> layout(TyId ty, int depth);
  std::optional<Ref> node_at(const url::Url& file, core::NodeId id) const;

  const ResolveResult<L>& res_;
  TyCtx& cx_;
  // The values of constant names, the places of const specs and the names being evaluated
  // (const_eval_impl.hpp).
  struct Memo;
  std::unique_ptr<Memo> memo_;
  int depth_ = 0;
};

extern template class ConstEval<core::SharedLayer>;
extern template class ConstEval<core::StLayer>;

}  // namespace qelvish::go_ty
