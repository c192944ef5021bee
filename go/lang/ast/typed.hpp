#pragma once
// The typed node view, part 1: one C++ class template per typed node type and
// the sum types Expr, Type, Stmt, Decl, TySpec and IntfcElem, all generated
// from the kinds table (go/lang/parser/kinds.def.hpp). Every type is a template
// over the handle type N (core::RawNode, core::RawRef or core::StNode; see
// core/core/model/layer.hpp). Walks use RawRef on shared trees, which costs no
// atomic operation per node; to_owned() turns a view into one over RawNode for
// results that outlive the walk.
//
// A typed value holds exactly one handle; the conversions cast / cast_ref /
// from_node / can_cast read the node kind and nothing else.
// The macro tables read best as laid out by hand.
// clang-format off

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/core/base/fatal.hpp"
#include "core/core/base/text_format.hpp"
#include "core/core/model/layer.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

// The typed node types that are not named after a single node kind come from
// QELVISH_GO_GROUPED_TYPES; these are the ones named after their kind.
#define QELVISH_GO_SINGLE_TYPES(X)                                                                          \
  X(PackDecl) X(ImportDecl) X(ImportSpec) X(IdExpr) X(ArrayType) X(SliceType) X(MapType) X(ChanType)        \
  X(StructType) X(FnType) X(IntfcType) X(ParensExpr) X(IntLitExpr) X(FloatLitExpr) X(ImLitExpr)             \
  X(RuneLitExpr) X(StrLitExpr) X(CompLitExpr) X(CompLitValueExpr) X(FnLitExpr) X(SelExpr) X(IdxExpr)        \
  X(SliceExpr) X(TyAssertExpr) X(TySwitchGuardExpr) X(AppExpr) X(TyDecl) X(VarDecl) X(FnDecl) X(ErrDecl)    \
  X(ExprStmt) X(SendStmt) X(AssignStmt) X(RangeClauseStmt) X(LabelStmt) X(GoStmt) X(ReturnStmt)            \
  X(BreakStmt) X(ContinueStmt) X(GotoStmt) X(FallthroughStmt) X(BlockStmt) X(IfStmt) X(SwitchStmt)          \
  X(SelectStmt) X(ForStmt) X(DeferStmt) X(EmptyStmt) X(SwitchCaseStmt) X(SelectCaseStmt)                    \
  X(DefaultCaseStmt) X(ErrStmt) X(ExprList) X(KeyedElement) X(VarSpec) X(FuncSign) X(ParamList)             \
  X(ParamSpec) X(IdList) X(TyParamList) X(TyParamDecl) X(FieldSpec) X(FieldTag) X(MethodElem) X(TyElem)     \
  X(ErrElem) X(TyAliasSpec) X(TyDefSpec) X(MethodReceiver)

#define QELVISH_GO_SUM_TYPES(X)                                                                            \
  X(Expr, QELVISH_GO_EXPR_VARIANTS) X(Type, QELVISH_GO_TYPE_VARIANTS) X(Stmt, QELVISH_GO_STMT_VARIANTS)     \
  X(Decl, QELVISH_GO_DECL_VARIANTS) X(TySpec, QELVISH_GO_TYSPEC_VARIANTS)                                  \
  X(IntfcElem, QELVISH_GO_INTFC_ELEM_VARIANTS)

// Tags: one incomplete struct per name of the table (repeatable declarations).
namespace typed_tag {
struct NONE;
#define QELVISH_X(name, typed, e, t, s, d, ts, ie) \
  struct name;                                    \
  struct typed;
QELVISH_GO_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, first, last) struct name;
QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, variants) struct name;
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
}  // namespace typed_tag

namespace ast_detail {

using KindSet = std::array<bool, kGoNodeKindCount>;

// The node kinds a typed node type admits: the kind it is named after, the
// kinds whose Typed column names it, and its range among the grouped types.
template <typename Tag>
constexpr KindSet admitted_kinds() {
  KindSet a{};
#define QELVISH_X(name, typed, e, t, s, d, ts, ie)                                        \
  if constexpr (std::is_same_v<Tag, typed_tag::name> || std::is_same_v<Tag, typed_tag::typed>) \
    a[raw(GoNodeKind::name)] = true;
  QELVISH_GO_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, first, last)                                                     \
  if constexpr (std::is_same_v<Tag, typed_tag::name>)                                    \
    for (int k = raw(GoNodeKind::first); k <= raw(GoNodeKind::last); ++k) a[k] = true;
  QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
  return a;
}

// The kind found, as the cast failure writes it: a node kind's name, or a
// token kind's name between single quotes.
inline std::string kind_text(core::NodeKind k) {
  if (!k.is_token()) return std::string(node_kind_name(static_cast<GoNodeKind>(k.kind)));
  return core::enclosed('\'', token_kind_name(static_cast<GoTokenKind>(k.kind)));
}

[[noreturn]] inline void cast_failure(std::string_view type, core::NodeKind found) {
  core::fatalf("Can't cast to {} (was {})", type, kind_text(found));
}

[[noreturn]] inline void missing_value() { core::fatal("missing value"); }
[[noreturn]] inline void unreachable() { core::fatal("entered unreachable code"); }

inline bool composite_in(core::NodeKind k, const KindSet& set) { return !k.is_token() && k.kind < kGoNodeKindCount && set[k.kind]; }

}  // namespace ast_detail

// Accessor mixins: specialised per tag (ast/access.hpp); empty by default.
template <typename Tag, typename Self, typename N>
struct TypedAccess {};

// The shared part of every typed node type.
template <typename Self, typename Tag, typename N>
class TypedNode : public TypedAccess<Tag, Self, N> {
 public:
  using Node = N;
  static constexpr ast_detail::KindSet kKinds = ast_detail::admitted_kinds<Tag>();

  const N& node() const& { return node_; }
  N into_node() && { return std::move(node_); }

  static bool admits(core::NodeKind k) { return ast_detail::composite_in(k, kKinds); }
  static bool can_cast(const N& n) { return admits(n.kind()); }
  static std::optional<Self> cast(N n) {
    if (!admits(n.kind())) return std::nullopt;
    return Self(std::move(n));
  }
  static std::optional<Self> cast_ref(const N& n) {
    if (!admits(n.kind())) return std::nullopt;
    return Self(n);
  }
  static Self from_node(N n) {
    const core::NodeKind k = n.kind();
    if (!admits(k)) [[unlikely]]
      ast_detail::cast_failure(Self::kName, k);
    return Self(std::move(n));
  }
  // Wraps a handle known to fit (used by the sum types after their table lookup).
  static Self unchecked(N n) { return Self(std::move(n)); }

  friend bool operator==(const TypedNode& a, const TypedNode& b) { return a.node_ == b.node_; }

 protected:
  explicit TypedNode(N n) : node_(std::move(n)) {}

 private:
  N node_;
};

// One class per typed node type, single-kind and grouped alike.
#define QELVISH_TYPED_NODE(name)                                                     \
  template <typename N>                                                              \
  class name : public TypedNode<name<N>, typed_tag::name, N> {                       \
    using Base = TypedNode<name<N>, typed_tag::name, N>;                             \
    friend Base;                                                                     \
    using Base::Base;                                                                \
                                                                                     \
   public:                                                                           \
    static constexpr std::string_view kName = #name;                                 \
  };
QELVISH_GO_SINGLE_TYPES(QELVISH_TYPED_NODE)
#define QELVISH_X(name, first, last) QELVISH_TYPED_NODE(name)
QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
#undef QELVISH_TYPED_NODE

// ---- sum types ----

// Variant enumerations, in the table's variant order; NONE follows the last.
#define QELVISH_V(variant, held) variant,
#define QELVISH_X(name, variants) enum class name##Variant : std::uint8_t { variants(QELVISH_V) NONE };
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
#undef QELVISH_V

namespace ast_detail {

// Node kind -> variant, one table per sum type, from the table's columns.
#define QELVISH_SUM_TABLE(sum, column)                                                        \
  inline constexpr std::array<sum##Variant, kGoNodeKindCount> k##sum##OfKind = {             \
      QELVISH_GO_NODE_KINDS(column)};
#define QELVISH_COL_EXPR(n, t, e, ty, s, d, ts, ie) ExprVariant::e,
#define QELVISH_COL_TYPE(n, t, e, ty, s, d, ts, ie) TypeVariant::ty,
#define QELVISH_COL_STMT(n, t, e, ty, s, d, ts, ie) StmtVariant::s,
#define QELVISH_COL_DECL(n, t, e, ty, s, d, ts, ie) DeclVariant::d,
#define QELVISH_COL_TYSPEC(n, t, e, ty, s, d, ts, ie) TySpecVariant::ts,
#define QELVISH_COL_INTFC(n, t, e, ty, s, d, ts, ie) IntfcElemVariant::ie,
QELVISH_SUM_TABLE(Expr, QELVISH_COL_EXPR)
QELVISH_SUM_TABLE(Type, QELVISH_COL_TYPE)
QELVISH_SUM_TABLE(Stmt, QELVISH_COL_STMT)
QELVISH_SUM_TABLE(Decl, QELVISH_COL_DECL)
QELVISH_SUM_TABLE(TySpec, QELVISH_COL_TYSPEC)
QELVISH_SUM_TABLE(IntfcElem, QELVISH_COL_INTFC)
#undef QELVISH_SUM_TABLE
#undef QELVISH_COL_EXPR
#undef QELVISH_COL_TYPE
#undef QELVISH_COL_STMT
#undef QELVISH_COL_DECL
#undef QELVISH_COL_TYSPEC
#undef QELVISH_COL_INTFC

template <typename Var, typename N, std::size_t... I>
Var make_variant(std::size_t idx, N n, std::index_sequence<I...>) {
  using Make = Var (*)(N);
  static constexpr Make makers[] = {+[](N x) -> Var {
    return Var(std::in_place_index<I>, std::variant_alternative_t<I, Var>::unchecked(std::move(x)));
  }...};
  return makers[idx](std::move(n));
}

}  // namespace ast_detail

// The shared part of the sum types.
template <typename Self, typename Tag, typename N, typename VariantEnum, typename Var,
          const std::array<VariantEnum, kGoNodeKindCount>& Table>
class SumNode : public TypedAccess<Tag, Self, N> {
 public:
  using Node = N;
  using Kind = VariantEnum;

  const Var& value() const { return v_; }
  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const N& node() const& {
    return std::visit([](const auto& t) -> const N& { return t.node(); }, v_);
  }
  N into_node() && {
    return std::visit([](auto&& t) -> N { return std::move(t).into_node(); }, std::move(v_));
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }

  static Kind variant_of(core::NodeKind k) {
    if (k.is_token() || k.kind >= kGoNodeKindCount) return Kind::NONE;
    return Table[k.kind];
  }
  static bool can_cast(const N& n) { return variant_of(n.kind()) != Kind::NONE; }
  static std::optional<Self> cast(N n) {
    const Kind v = variant_of(n.kind());
    if (v == Kind::NONE) return std::nullopt;
    return Self(make(v, std::move(n)));
  }
  static std::optional<Self> cast_ref(const N& n) { return can_cast(n) ? cast(N(n)) : std::nullopt; }
  static Self from_node(N n) {
    const Kind v = variant_of(n.kind());
    if (v == Kind::NONE) [[unlikely]]
      core::fatalf("Can't cast to {}", Self::kName);
    return Self(make(v, std::move(n)));
  }
  // Wraps a typed value of one of the variants.
  template <typename T>
    requires std::is_constructible_v<Var, T>
  static Self of(T t) {
    return Self(Var(std::move(t)));
  }

  // The variant name, for diagnostics.
  std::string_view variant_name() const { return Self::kVariantNames[v_.index()]; }

  friend bool operator==(const SumNode& a, const SumNode& b) {
    return a.v_.index() == b.v_.index() && a.node() == b.node();
  }

 protected:
  explicit SumNode(Var v) : v_(std::move(v)) {}

 private:
  static Var make(Kind v, N n) {
    return ast_detail::make_variant<Var>(static_cast<std::size_t>(v), std::move(n),
                                         std::make_index_sequence<std::variant_size_v<Var>>());
  }
  Var v_;
};

#define QELVISH_HELD(variant, held) , held<N>
#define QELVISH_VNAME(variant, held) #variant,
#define QELVISH_X(name, variants)                                                                           \
  template <typename N>                                                                                     \
  using name##Var = std::variant<std::monostate variants(QELVISH_HELD)>;                                    \
  template <typename N>                                                                                     \
  struct name##VarOf;                                                                                       \
  template <typename N>                                                                                     \
  class name;
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X

namespace ast_detail {
// std::variant without the leading monostate used above only to place commas.
template <typename V>
struct DropFirst;
template <typename F, typename... R>
struct DropFirst<std::variant<F, R...>> {
  using type = std::variant<R...>;
};
}  // namespace ast_detail

#define QELVISH_X(name, variants)                                                                           \
  template <typename N>                                                                                     \
  class name : public SumNode<name<N>, typed_tag::name, N, name##Variant,                                    \
                              typename ast_detail::DropFirst<name##Var<N>>::type, ast_detail::k##name##OfKind> { \
    using Base = SumNode<name<N>, typed_tag::name, N, name##Variant,                                         \
                         typename ast_detail::DropFirst<name##Var<N>>::type, ast_detail::k##name##OfKind>;   \
    friend Base;                                                                                            \
    using Base::Base;                                                                                       \
                                                                                                            \
   public:                                                                                                  \
    static constexpr std::string_view kName = #name;                                                        \
    static constexpr std::string_view kVariantNames[] = {variants(QELVISH_VNAME)};                          \
  };
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
#undef QELVISH_HELD
#undef QELVISH_VNAME

// The same view over the owning handle of its node (RawRef -> RawNode), for results that
// outlive a walk; views over owning handles stay as they are.
template <template <class> class T, typename N>
T<typename core::layer_of<N>::Node> to_owned(const T<N>& view) {
  return T<typename core::layer_of<N>::Node>::from_node(core::to_owned(view.node()));
}
// The same view over a borrowed handle, for a walk below a kept shared-layer view.
template <template <class> class T>
T<core::RawRef> borrow(const T<core::RawNode>& view) {
  return T<core::RawRef>::from_node(core::RawRef(view.node()));
}

// Layer aliases: go_lang::raw_view::IfStmt is IfStmt<core::RawNode>, ref_view:: and
// st_view:: likewise for core::RawRef and core::StNode.
namespace raw_view {
#define QELVISH_X(name) using name = go_lang::name<core::RawNode>;
QELVISH_GO_SINGLE_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, a, b) using name = go_lang::name<core::RawNode>;
QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, v) using name = go_lang::name<core::RawNode>;
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
}  // namespace raw_view
namespace ref_view {
#define QELVISH_X(name) using name = go_lang::name<core::RawRef>;
QELVISH_GO_SINGLE_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, a, b) using name = go_lang::name<core::RawRef>;
QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, v) using name = go_lang::name<core::RawRef>;
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
}  // namespace ref_view
namespace st_view {
#define QELVISH_X(name) using name = go_lang::name<core::StNode>;
QELVISH_GO_SINGLE_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, a, b) using name = go_lang::name<core::StNode>;
QELVISH_GO_GROUPED_TYPES(QELVISH_X)
#undef QELVISH_X
#define QELVISH_X(name, v) using name = go_lang::name<core::StNode>;
QELVISH_GO_SUM_TYPES(QELVISH_X)
#undef QELVISH_X
}  // namespace st_view

}  // namespace qelvish::go_lang
// clang-format on
