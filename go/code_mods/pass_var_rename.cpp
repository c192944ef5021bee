/*
 * Computes which local declarations must be renamed so that given names stay free for inserted
 * code, and applies such renames to trees. The pass marks the reserved names on the scopes, then
 * walks the scopes from each function root inwards, picking fresh names and reserving them in turn
 * wherever the renamed declaration is referenced. At the end it turns the chosen declarations into
 * a map from token id to text. The same templates serve shared and editable trees, and the costly
 * package analysis can be built per pass or lent by the caller.
 */
#include "go/code_mods/pass_var_rename.hpp"

#include <charconv>
#include <map>
#include <set>
#include <unordered_map>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/adapt_frag.hpp"
#include "go/lang/ast/children.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/resolve/scope_map.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_mods {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

// The checker client of each tree layer.
template <typename L>
struct LayerClient;
template <>
struct LayerClient<core::SharedLayer> {
  using type = go_ty::StubBuildClient;
};
template <>
struct LayerClient<core::StLayer> {
  using type = go_ty::SourceModClient;
};

// The shared-layer checker takes RawRef and the editable one takes the node itself; this pair of
// overloads lets the templates below call either in one way.
core::RawRef as_ref(const core::RawNode& n) {
  return core::RawRef(n);
}
const core::StNode& as_ref(const core::StNode& n) {
  return n;
}

std::vector<core::RawRef> fn_refs(const std::vector<core::RawNode>& fns) {
  return {fns.begin(), fns.end()};
}
// Returns the caller's vector by reference, so the editable layer makes no copy; the vector has to
// outlive the call that uses it.
const std::vector<core::StNode>& fn_refs(const std::vector<core::StNode>& fns) {
  return fns;
}

// A null id is answered before the tree lookup, so callers see one empty result for both a null
// and an unattached id.
std::optional<core::RawNode> node_in(const go_lang::GoFile& f, core::NodeId id) {
  if (id.is_null()) return std::nullopt;
  return core::RawNode::if_attached(f.ast().shared_tree(), id);
}
std::optional<core::StNode> node_in(const go_lang::StGoFile& f, core::NodeId id) {
  if (id.is_null()) return std::nullopt;
  return core::StNode::if_attached(f.ast().model(), id);
}

// A multiset of names: the names visible from the scope being visited.
class NameCounts {
 public:
  // Counting matters when nested scopes declare the same name: two adds of `x` and one remove on
  // leaving the inner scope leave a count of 1, so the outer `x` is still visible.
  void add(const std::string& n) { ++m_[n]; }
  void remove(const std::string& n) {
    auto it = m_.find(n);
    if (it == m_.end()) core::fatal("no entry found for key");
    // The last occurrence erases the entry, which lets contains test for the key alone.
    if (it->second == 1)
      m_.erase(it);
    else
      --it->second;
  }
  bool contains(const std::string& n) const { return !m_.empty() && m_.contains(n); }

 private:
  std::map<std::string, std::uint64_t, std::less<>> m_;
};

// A name ending in 1 to 3 digits: its base and number.
std::pair<std::string_view, std::optional<std::uint32_t>> split_name_number(std::string_view n) {
  // Counting stops at four digits, enough to tell that there are too many. `x09` gives base `x`
  // and number 9; `a1234` has four digits, so the whole name is the base and there is no number.
  std::size_t digits = 0;
  while (digits < n.size() && digits < 4 &&
         std::isdigit(static_cast<unsigned char>(n[n.size() - 1 - digits])))
    ++digits;
  if (digits == 0 || digits > 3) return {n, std::nullopt};
  std::uint32_t v = 0;
  const std::string_view tail = n.substr(n.size() - digits);
  std::from_chars(tail.data(), tail.data() + tail.size(), v);
  return {n.substr(0, n.size() - digits), v};
}

// Used only in the fatal message of build_map; a tag of 7 or more reads as "none".
std::string_view kind_text(std::uint8_t tag) {
  static constexpr std::string_view kTexts[] = {"var", "field",   "func", "method",
                                                "ty",  "tyalias", "label"};
  return tag < 7 ? kTexts[tag] : "none";
}

// The package-wide part of a pass: the scope table of the analysed functions, the package
// checked around their declarations, and each recorded identifier's scope. It serves passes over
// any of the declarations it was built for.
template <typename L>
struct PackState {
  using Node = typename L::Node;
  using SKey = go_ty::ScopeKey<Node>;
  using Checker = go_ty::TyChecker<L, typename LayerClient<L>::type>;

  PackState(const go_ty::StubProvider& stubs, const go_lang::BasicGoPack<L>& pack,
            const std::vector<Node>& decls) {
    std::vector<Node> fns;
    // Only function declarations go into the scope table, while the checker below covers the other
    // declarations as well, because they too can hold references.
    for (const Node& d : decls)
      if (d.kind().is_composite(go_lang::raw(GoNodeKind::FnDecl))) fns.push_back(d);
    auto table = go_ty::scope_map_of(pack, stubs, fn_refs(fns));
    if (!table) core::fatal("pass_var_rename: " + table.error().message);
    scopes.emplace(std::move(*table));
    cx = go_ty::build_pack_stub<L, typename LayerClient<L>::type>(pack, stubs, false);
    for (const Node& d : decls) cx->check_decl_on_demand(as_ref(d));
    // Indexing comes last, as it reads both the scope table and the resolution that the checks
    // have filled.
    for (const SKey& root : scopes->root_keys()) index_scope(root);
  }

  const go_ty::ScopeRec<L>& rec(const SKey& k) const {
    auto r = scopes->get(k);
    if (!r) core::fatal(r.error().message);
    return **r;
  }

  // Maps every identifier a scope records (and that names no struct field) to that scope.
  void index_scope(const SKey& k) {
    // The scope's own identifiers are entered before those of its children, so an identifier
    // recorded in both ends up with the inner scope.
    const go_ty::ScopeRec<L>& r = rec(k);
    for (const auto& [node, decl] : r.refs)
      if (go_ty::has_non_field_decl_ref(cx->resolution, as_ref(node)))
        node_scopes.insert_or_assign(go_ty::node_key(node), k);
    for (const SKey& c : r.children) index_scope(c);
  }

  // Optional because the table is built in the constructor's body, after the functions have been
  // picked out and a failed build has been ruled out.
  std::optional<go_ty::ScopeMap<L>> scopes;
  std::unique_ptr<Checker> cx;
  std::unordered_map<go_ty::NodeKey, SKey, go_ty::NodeKeyHash> node_scopes;
};

// One run over one input. It keeps a reference to the input and a plain pointer to the package
// state, so both must outlive the run.
template <typename L>
class RenamePass {
 public:
  using Node = typename L::Node;
  using Map = go_ty::ScopeMap<L>;
  using Key = typename Map::Key;
  using SKey = go_ty::ScopeKey<Node>;

  // `shared`, when given, was built for the package of `in` and for (at least) its decls.
  RenamePass(const BasicRenamePassInput<L>& in, PackState<L>* shared) : in_(in), st_(shared) {}

  RenameMap run() {
    // Without reservations nothing can clash, so the package is not analysed at all.
    if (in_.reservations.empty()) return {};
    // A. Scopes of the functions, and the package checked around the declarations.
    std::optional<PackState<L>> own;
    // Builds a private state only when the caller lent none; it lives in a local and therefore
    // until the map is complete.
    if (!st_) st_ = &own.emplace(*in_.stubs, in_.pack, in_.decls);
    scopes_ = &*st_->scopes;
    // B. Reservations of the caller.
    for (const BasicReservation<L>& r : in_.reservations)
      go_ty::mark_scope_names<L, Node>(*scopes_, reserved_, r.scope, std::nullopt, r.names);
    // C. Names the inserted code refers to.
    for (const Def& d : in_.kept_targets)
      counts_.add(std::string(go_proj::find::ref_name(go_ty::view_owned_decl_ref(d))));
    // D. The walk.
    for (const SKey& root : scopes_->root_keys()) rename_in_scope(root);
    // Must run while the state is still alive, because it asks the checker for the references
    // again.
    RenameMap out = build_map();
    // The private state dies on return, so the pointer to it is cleared.
    if (own) st_ = nullptr;
    return out;
  }

 private:
  const go_ty::ScopeRec<L>& rec(const SKey& k) const { return st_->rec(k); }

  // Searches the input's declarations one by one, so references outside them are not found and get
  // no rename.
  std::vector<Node> refs_to(const Def& d) const {
    std::vector<Node> out;
    const go_ty::RefTarget view = go_ty::view_owned_decl_ref(d);
    for (const Node& decl : in_.decls)
      for (Node& n : st_->cx->refs_to(view, as_ref(decl))) out.push_back(std::move(n));
    return out;
  }

  bool reserved_in(const Key& k, const std::string& n) const {
    auto it = reserved_.find(k);
    return it != reserved_.end() && it->second.contains(n);
  }

  // E. The first fresh name for `n` in scope `k`.
  std::string fresh_name(const std::string& n, const Key& k,
                         const std::set<std::string>& given) const {
    const auto [base, number] = split_name_number(n);
    // Starts one past an existing number, otherwise at the bare base. A reserved `err` tries
    // `err`, then `err1`; a reserved `n2` starts at `n3`. The loop ends because the names to avoid
    // are finite, and an empty candidate is skipped.
    for (std::uint64_t i = number ? std::uint64_t{*number} + 1 : 0;; ++i) {
      std::string cand(base);
      if (i != 0) cand += std::to_string(i);
      if (cand.empty()) continue;
      if (!counts_.contains(cand) && !reserved_in(k, cand) && !given.contains(cand)) return cand;
    }
  }

  void rename_in_scope(const SKey& s) {
    const Key k = Map::key_of(s);
    // Reservations are marked from a scope outwards, so a scope without an entry has no reserved
    // scope inside it and its whole subtree can be skipped.
    if (reserved_.empty() || !reserved_.contains(k)) return;
    const go_ty::ScopeRec<L>& r = rec(s);
    std::set<std::string> given;
    std::vector<std::string> finals;
    std::vector<std::pair<SKey, std::string>> pending;
    for (const Def& d : r.decls) {
      const go_ty::RefTarget view = go_ty::view_owned_decl_ref(d);
      const std::string name(go_proj::find::ref_name(view));
      // Only locals get fresh names: the blank identifier declares nothing, and a declaration
      // the walk recorded without a local target (broken code) keeps its name.
      const bool local =
          std::holds_alternative<go_proj::find::RefScope::Local>(go_proj::find::ref_scope(view).v);
      // A name given earlier in this scope counts as taken too. If `x` is reserved and the scope
      // declares `x` and then `x1`, `x` becomes `x1`, and the declared `x1` then moves on to `x2`.
      if (!local || (!reserved_in(k, name) && !given.contains(name))) {
        counts_.add(name);
        finals.push_back(name);
        continue;
      }
      std::string fresh = fresh_name(name, k, given);
      set_rename(d, fresh);
      given.insert(fresh);
      // Makes the fresh name visible to the nested scopes, so none of their renames picks it.
      counts_.add(fresh);
      for (const Node& ref : refs_to(d)) {
        auto it = st_->node_scopes.find(go_ty::node_key(ref));
        if (it != st_->node_scopes.end()) {
          pending.emplace_back(it->second, fresh);
        } else if (auto sk = scope_of(ref)) {
          // An identifier the walks recorded without a scope: the scope that holds it.
          pending.emplace_back(*sk, fresh);
        }
      }
      finals.push_back(std::move(fresh));
    }
    // Reserves each fresh name from the scope of a reference out towards this one. If `x` became
    // `x1` and a block that uses it declares its own `x1`, that `x1` is renamed in turn instead of
    // capturing the reference. This must precede the visit of the children, which read these
    // marks.
    for (const auto& [scope, name] : pending)
      go_ty::mark_scope_names<L, Node>(*scopes_, reserved_, scope, s, {name});
    for (const SKey& c : r.children) rename_in_scope(c);
    // Undoes exactly the adds above, one per declaration, so sibling scopes do not see names that
    // are out of scope for them.
    for (const std::string& n : finals) counts_.remove(n);
  }

  // Keeps one entry per declaration: a second rename replaces the first, found by a linear search
  // on equality.
  void set_rename(const Def& d, std::string name) {
    for (auto& [k, v] : decl_renames_)
      if (k == d) {
        v = std::move(name);
        return;
      }
    decl_renames_.emplace_back(d, std::move(name));
  }

  // F. Declaring tokens and references of every renamed declaration.
  RenameMap build_map() const {
    RenameMap out;
    for (const auto& [d, name] : decl_renames_) {
      const go_ty::RefTarget view = go_ty::view_owned_decl_ref(d);
      const go_proj::find::RefScope place = go_proj::find::ref_scope(view);
      const auto* local = std::get_if<go_proj::find::RefScope::Local>(&place.v);
      if (!local)
        core::fatal("pass_var_rename: non local rename kind = " + std::string(kind_text(d.tag())));
      // A local target stores the url of its file and a node id, so the declaring node is looked
      // up in the pack again. Any failed step is fatal, since the target came from analysing this
      // same pack.
      auto file = in_.pack.file_by_url(local->url);
      if (!file) core::fatal("pass_var_rename: can't get file by url");
      auto decl = node_in(*file, local->id);
      if (!decl) core::fatal("pass_var_rename: can't find decl by id");
      Node tok = *decl;
      // The recorded node may be the name token itself or a node around it. For an IdExpr or a
      // type spec the text belongs to the Id token directly below, so that token's id goes into
      // the map.
      if (!decl->is_token()) {
        const core::NodeKind nk = decl->kind();
        const bool id_expr = nk.is_composite(go_lang::raw(GoNodeKind::IdExpr));
        const bool ty_spec = nk.is_composite(go_lang::raw(GoNodeKind::TyAliasSpec)) ||
                             nk.is_composite(go_lang::raw(GoNodeKind::TyDefSpec));
        if (id_expr || ty_spec) {
          auto t = go_lang::child_token(*decl, GoTokenKind::Id);
          if (!t)
            core::fatal(id_expr ? "pass_var_rename: no id_t in id_expr"
                                : "pass_var_rename: no id_t in tyspec");
          tok = *t;
        }
      }
      out.insert_or_assign(tok.id(), name);
      // Overwriting is harmless if the declaring token is also among the references, as both
      // entries carry the same name. The key holds no file, which is why an input covers a single
      // file.
      for (const Node& ref : refs_to(d)) out.insert_or_assign(ref.id(), name);
    }
    return out;
  }

  const BasicRenamePassInput<L>& in_;
  PackState<L>* st_;
  const Map* scopes_ = nullptr;
  // Grows during the walk: it starts with the caller's names and gains the fresh names that
  // references need.
  go_ty::ScopeNameSets<L> reserved_;
  // Holds the kept names for the whole run and, on top of them, the declarations of the scopes now
  // being visited.
  NameCounts counts_;
  std::vector<std::pair<Def, std::string>> decl_renames_;
};

}  // namespace

RenameMap collect_var_renames(const RenamePassInput& in) {
  return RenamePass<core::SharedLayer>(in, nullptr).run();
}

RenameMap collect_var_renames(const StRenamePassInput& in) {
  return RenamePass<core::StLayer>(in, nullptr).run();
}

// Hides the layer templates behind the header's forward declaration.
struct StRenamePackState::Impl : PackState<core::StLayer> {
  using PackState::PackState;
};

StRenamePackState::StRenamePackState(const go_ty::StubProvider& stubs,
                                     const go_lang::StGoPack& pack,
                                     const std::vector<core::StNode>& decls)
    : impl_(std::make_unique<Impl>(stubs, pack, decls)) {}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it.
StRenamePackState::~StRenamePackState() = default;

RenameMap collect_var_renames(const StRenamePassInput& in, StRenamePackState& state) {
  return RenamePass<core::StLayer>(in, state.impl_.get()).run();
}

RenameMap collect_var_renames_at(const go_ty::StubProvider& stubs, const go_lang::NodeCtx& at,
                                 const core::RawNode& top_decl, std::vector<Def> kept_targets,
                                 std::vector<std::string> names) {
  auto scope = scope_of(at.node);
  // Returns before any package analysis when the node is at file level or no names are asked for.
  if (!scope || names.empty()) return {};
  RenamePassInput in{&stubs, at.pack, {top_decl}, std::move(kept_targets), {}};
  in.reservations.push_back(Reservation{std::move(*scope), std::move(names)});
  return collect_var_renames(in);
}

RenameMap collect_file_var_renames(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                   const go_lang::GoFile& file, std::vector<Def> kept_targets,
                                   const std::vector<FileUse>& uses, const ImportChanges& plan) {
  RenamePassInput in{&stubs, pack, {}, std::move(kept_targets), {}};
  const core::RawNode root = file.ast();
  for (auto c = root.first_child(); c; c = c->next_sibling())
    if (go_lang::Decl<core::RawNode>::can_cast(*c)) in.decls.push_back(*c);
  for (const FileUse& fu : uses) {
    // A use outside any function has no scope in which a local could hide its name.
    auto scope = scope_of(fu.use.node);
    if (!scope) continue;
    const ExtRefTarget::Kind k = fu.use.target.kind;
    // Fields and methods are reached through a value and have no qualifier to plan, so one in the
    // list breaks the caller's contract.
    if (k == ExtRefTarget::Kind::Field || k == ExtRefTarget::Kind::Method)
      core::fatal("adapt_file: should have pid");
    const std::string* q = planned_qualifier(plan, fu.import_pid);
    if (!q) continue;
    // A dot import writes the member bare.
    const bool bare = q->empty() || *q == ".";
    // A use of `Foo` planned with the qualifier `bar` reserves `bar`; with an empty qualifier or a
    // dot import it reserves `Foo`.
    in.reservations.push_back(Reservation{std::move(*scope), {bare ? fu.use.target.name : *q}});
  }
  return collect_var_renames(in);
}

void apply_renames(const core::StModel& tree, const RenameMap& renames) {
  for (const auto& [id, text] : renames) {
    auto n = core::StNode::if_attached(tree, id);
    if (!n) core::fatal("pass_var_rename: can't find by id");
    n->set_token_text(text);
  }
}

std::vector<core::StNode> collect_file_decls(const std::optional<core::StModel>& tree,
                                             core::NodeId start) {
  std::vector<core::StNode> out;
  if (!tree || start.is_null()) return out;
  // An unattached start gives no first node, so the result is empty. Siblings that are not
  // declarations are passed over without ending the walk.
  for (auto n = core::StNode::if_attached(*tree, start); n; n = n->next_sibling())
    if (go_lang::Decl<core::StNode>::can_cast(*n)) out.push_back(*n);
  return out;
}

core::NodeId copy_of(const CopyMap& copies, core::NodeId id) {
  auto it = copies.find(id);
  if (it == copies.end()) core::fatal("no entry found for key");
  return it->second;
}

// With the rename 5 to `x1` and the copy of 5 being 12, the result maps 12 to `x1`. Each renamed
// id needs a copy, while copied nodes without a rename are ignored.
RenameMap renames_in_copy(const RenameMap& renames, const CopyMap& copies) {
  RenameMap out;
  for (const auto& [id, name] : renames) out.insert_or_assign(copy_of(copies, id), name);
  return out;
}

}  // namespace qelvish::go_code_mods
