#pragma once
// TyChecker: the syntax-driven type checker of one Go package.
//
// A checker is made for one job (a stub build, a file check, a reference search, a source
// modification) and dropped with it. Making it resolves the package with the client's resolver;
// afterwards types are computed lazily, on request, and every answer is memoised by node:
// `node_tys` holds the alias-expanded type of every expression, declaring name, value spec and
// statement typed so far. A node whose computation reaches itself again gets the loop error type
// ("Loop in type deps") for that inner request; the outer computation finishes and replaces it.
// An untyped value that is no constant (1<<s, a comparison) keeps its untyped type until its
// context is typed, which then gives it, and the operands it came from, their final type
// (settle_untyped), as go/types records them.
// Function bodies are resolved into `resolution` the first time one of their declarations is
// checked. The checker reports nothing: failures are Err types with their messages.
//
// The three TyCtx hooks are answered from syntax: a Local type names its declaring node (a type
// spec inside a function body, or a type parameter), and the checker converts that node once.
//
// The class is one template over the tree layer L and the resolver client C. Definitions live in
// the *_impl.hpp files of this folder (checker_impl.hpp, decl_impl.hpp, stmt_impl.hpp,
// local_impl.hpp) and in expr_impl.hpp; each client is one explicit instantiation in its own
// inst_<client>.cpp. A checker belongs to one thread, and is never consulted after a tree of
// its package was edited: node ids are reused by edits.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/ty/check/const_eval.hpp"
#include "go/ty/check/ty_conv.hpp"
#include "go/ty/cx/ty_ctx.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::go_ty {

struct CheckMemos;

// Nesting of checker requests (types waiting for other types) deeper than this gives an error
// type instead of descending further.
inline constexpr int kMaxCheckDepth = 1000;

template <typename L, typename C>
class TyChecker : public TyCtx {
 public:
  using Layer = L;
  using Client = C;
  using Ref = typename L::Ref;
  using Node = typename L::Node;
  using Pack = go_lang::BasicGoPack<L>;

  // Resolves the package (no function bodies yet) and starts with empty memo maps.
  TyChecker(Pack pack, StubBuilder stub, const StubProvider& provider, bool detailed_msgs,
            C client = C{});
  ~TyChecker() override;

  // Moves the checker over to `now`, the same package after edits inside function bodies only
  // (shared trees): every file of `now` is the checker's file of the same URL, either the same
  // record or one whose text differs from it only inside one function body (or not at all),
  // with the same package clause, imports and build verdict. What the checker knew of the edited
  // files' old trees is forgotten, their package-level declarations are resolved again, and
  // everything it resolved and typed in the other files stays: a body edit changes no
  // package-level declaration, so none of it can depend on the edited bodies. The caller makes
  // sure the stubs the checker read are still the current ones. False, with nothing changed,
  // for any other package (editable trees included).
  bool take_body_edits(const Pack& now);

  // ---- memoised node types ----
  // The type of an expression, computed once (alias-expanded).
  TyId memo_node_ty(const Ref& expr);
  // What the memo holds for a node; none when it was not typed.
  std::optional<TyId> node_ty(const Ref& node) const;
  // Stores a computed node type: aliases expanded, a constant wrapper dropped.
  void record_node_ty(const Ref& node, TyId ty);
  // The instantiated function type inferred for the callee of a generic call.
  std::optional<TyId> call_inst_ty(const Ref& callee) const;
  void record_call_inst(const Ref& callee, TyId ty);
  // The callee type a call point checks against: the inferred instance, else the memo.
  std::optional<TyId> callee_ty(const Ref& callee) const;

  // The loop error type of a node, and the empty-message error of a name without a type.
  TyId loop_err_ty(const Ref& node);
  TyId missing_ty();
  // Err with a message; `what` gets the node's first line appended when detailed_msgs is set.
  TyId err_ty(std::string_view msg);
  TyId err_ty_for(std::string_view msg, const Ref& node);

  // An untyped value that is no constant (a shift of an untyped constant by a variable amount,
  // arithmetic on such values, a comparison) gets the type its context gives it, as go/types
  // records final types: `target` when the value fits it (a number a numeric type, a boolean a
  // boolean type), its default type for an interface target or none. The operands it was
  // computed from follow: both of arithmetic, the left one of a shift, none of a comparison.
  // Constants, typed values and values that do not fit the target keep their types.
  void settle_untyped(const Ref& expr, std::optional<TyId> target);

  // ---- conversion of type expressions ----
  TyConvCtx<L> conv_ctx() {
    return TyConvCtx<L>{resolution, table, provider, detailed_msgs, false, 0, &consts};
  }
  TyId ty_from_node(const std::optional<Ref>& ty);

  // ---- declarations ----
  // Resolves the names of a FnDecl's signature and body once; any other declaration is only
  // marked resolved.
  void resolve_decl_once(const Ref& decl);
  // Resolves (once) and types every expression of a top-level declaration (once).
  void check_decl_on_demand(const Ref& decl);
  // Types the names of a VarSpec (one of a `const` declaration when is_const), after its
  // initialisers and, for an implicitly repeated constant, after the spec it repeats.
  void check_decl_with_deps(bool is_const, const Ref& spec);
  // Types the left-hand expressions of a `:=` assignment.
  void check_short_var_decl(const Ref& stmt);
  // The types an initialiser list supplies to the names on its left.
  void init_expr_tys(const Ref& list, bool keep_const, std::vector<TyId>& out);
  // settle_untyped of each expression of the list to the type at its position, when the list
  // has one expression per type.
  void settle_values(const std::optional<Ref>& list, std::span<const TyId> tys);
  // The type of a declaring name (var/const/param identifier) or of an expression; none for
  // other nodes.
  std::optional<TyId> decl_node_ty(const Ref& node);
  // The type of a declared name token of a VarSpec or ParamSpec (spec checked on demand).
  std::optional<TyId> spec_name_ty(const Ref& name);
  // Types the names of a ParamSpec; returns the spec's type.
  TyId check_param_spec(const Ref& spec);
  // The type of a type-switch clause variable at one of its uses (an Id token the resolver
  // bound to a clause): the clause's one listed type, else (several types, nil, default) the
  // type of the guard's operand. None when the token is bound to no clause.
  std::optional<TyId> ts_clause_var_ty(const Ref& id_token);

  // ---- walks that type everything below a node ----
  void check_ty_decl(const Ref& decl);
  void check_ty_params(const Ref& list);
  void check_sign(const Ref& sign);
  void check_ty_expr(const Ref& ty);
  void check_stmt(const Ref& stmt);

  // ---- range clauses ----
  // The Tuple of iteration types of a range clause; `elems` receives them.
  TyId range_iter_tys(const Ref& range_stmt, std::vector<TyId>& elems);
  // Gives the left-hand expressions of a `:=` range clause the iteration types.
  void assign_range_lhs(const Ref& lhs_list, std::span<const TyId> elems);

  // ---- Local types ----
  std::optional<GenericId> generic_decl_of_node(const url::Url& file, core::NodeId node) override;
  std::optional<GenericId> alias_decl_ty(const url::Url& file, core::NodeId node) override;
  std::optional<TyId> underlying_of_local(const url::Url& file, core::NodeId node) override;
  // The live node of a file of the package; none for an unknown file, the null id or a freed
  // node.
  std::optional<Ref> node_at(const url::Url& file, core::NodeId node) const;
  // Whether `node` is the operand of a selection naming a method with a pointer receiver.
  bool selects_ptr_method(const Ref& node);

  // The declaration of the member of an unnamed type that an identifier token (a selected name
  // or a composite-literal key) resolves to: for a field of a struct type, the field's name
  // token, or the FieldSpec of an embedded field, in a struct type literal of the package whose
  // type is the field's owner; for a method of an interface type, the method's name token in
  // such an interface type literal. Literals are tried nearest `near` (else the token) first:
  // under it, its top-level declaration, its file, the other files; when no literal has the very
  // type, one whose type differs only in array lengths that either side left unknown
  // (ty_debug_texts_match). None for any other token, or when no literal of the package fits.
  std::optional<Ref> anon_member_decl(const Ref& tok,
                                      const std::optional<Ref>& near = std::nullopt);
  // The same for a member of an unnamed type that another package's checker typed (a field of a
  // package-level variable's struct type, selected in an importing package): the member `name`,
  // a struct field or, when `intfc`, an interface method, in a type literal of this package whose
  // type has the debug text `want` (ty_debug_string, aliases expanded). Literals are tried nearest
  // `near` first (under it, its top-level declaration, its file), then the other files; failing
  // that, the same with unknown array lengths matching any (ty_debug_texts_match).
  std::optional<Ref> anon_member_decl_of(std::string_view name, bool intfc, std::string_view want,
                                         const std::optional<Ref>& near);

  // ---- references ----
  // The identifier tokens of the package's files (or only those under `within`) that resolve to
  // one of `targets`, per target, as recorded so far (check the declarations that may mention
  // them first). A target without references gets no entry; an empty target list gives nothing.
  std::vector<std::pair<RefTarget, std::vector<Node>>> map_resolved_refs(
      std::span<const RefTarget> targets, const std::optional<Ref>& within = std::nullopt) const;
  // The identifier tokens that resolve to `target`, in file and source order.
  std::vector<Node> refs_to(const RefTarget& target,
                            const std::optional<Ref>& within = std::nullopt) const {
    auto m = map_resolved_refs(std::span<const RefTarget>(&target, 1), within);
    return m.empty() ? std::vector<Node>{} : std::move(m.front().second);
  }

  // ---- state ----
  Pack pack;
  C client;
  ResolveResult<L> resolution;
  // Values of constant expressions (array lengths, constants of the stub).
  ConstEval<L> consts{resolution, *this};

  // The memo maps by node (check_memos.hpp): node types, call instances, Local declarations,
  // the requests in progress and the declarations checked. Never null.
  const std::unique_ptr<CheckMemos> memos;

 private:
  struct DepthGuard;
  TyId expand(TyId ty);
  void check_var_decl_stmt(const Ref& decl);
  void check_assign(const Ref& stmt);
  // The result types of the function declaration or literal around a statement.
  std::vector<TyId> result_tys_around(const Ref& stmt);
  void check_range_clause(const Ref& stmt);
  std::optional<TyId> underlying_of_recv_arg(const Ref& id);
  void resolve_enclosing_fn(const Ref& node);
  // The member `name` in a struct type literal (an interface type literal when `intfc`) whose
  // type `same` accepts: nearest `near` first (under it, its top-level declaration, its file),
  // then the other files.
  template <typename Same>
  std::optional<Ref> member_in_literals(std::string_view name, bool intfc,
                                        const std::optional<Ref>& near, const Same& same);
  // Debug builds, editable trees: fatal when a tree of the package was edited since the checker
  // was made (node ids would name other nodes).
  void assert_unedited(const Ref& node) const;

  int depth_ = 0;
  std::optional<TyId> missing_ty_;
  std::vector<TyId> scratch_;
};

// The three clients of the checker.
extern template class TyChecker<core::SharedLayer, StubBuildClient>;
extern template class TyChecker<core::SharedLayer, RefSearchClient>;
extern template class TyChecker<core::StLayer, SourceModClient>;

}  // namespace qelvish::go_ty
