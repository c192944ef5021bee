// Moving declarations: find them, refuse what would not compile, copy the packages that
// change, split type specs out of their groups, place the adapted code at the end of the
// target file and rewrite the references elsewhere.
#include "go/code_mods/move_decls.hpp"

#include <map>
#include <set>

#include "core/core/base/algo.hpp"
#include "core/core/base/log.hpp"
#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/move_checks.hpp"
#include "go/code_mods/move_refs.hpp"
#include "go/code_mods/pack_use.hpp"
#include "go/code_mods/pass_var_rename.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level_decl.hpp"
#include "go/proj/pack_data.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_mods {

namespace find = go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;
using Checker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

namespace {

using go_lang::is_node;

std::unexpected<core::Error> fail(std::string msg) {
  return std::unexpected(core::Error("move_decl: " + std::move(msg)));
}

bool is_ty_spec(const core::RawNode& n) {
  return is_node(n, GoNodeKind::TyDefSpec) || is_node(n, GoNodeKind::TyAliasSpec);
}

std::string describe(const ExtRefTarget& t) {
  return t.ty_name.empty() ? t.name : t.ty_name + "." + t.name;
}

// One declaration that moves: the top-level declaration, or a type spec of a group.
struct Unit {
  ExtRefTarget target;
  go_lang::NodeCtx at;  // the moving node (a Decl, or a type spec) in the snapshot
  core::RawNode top;    // its top-level declaration
};

// A file of the project by URL.
std::optional<std::pair<go_lang::GoPack, go_lang::GoFile>> project_file(
    const go_proj::GoProjSnapshot& snap, const url::Url& url) {
  auto pid = go_proj::snap_file_pack(snap, url);
  if (!pid) return std::nullopt;
  auto data = go_proj::snap_pack(snap, *pid);
  if (!data || !data->pack) return std::nullopt;
  auto file = data->pack->file_by_url(url);
  if (!file) return std::nullopt;
  return std::pair(*data->pack, std::move(*file));
}

std::optional<go_lang::GoPack> project_pack(const go_proj::GoProjSnapshot& snap,
                                            const GoPackId& pid) {
  auto data = go_proj::snap_pack(snap, pid);
  if (!data || !data->pack) return std::nullopt;
  return *data->pack;
}

std::shared_ptr<const go_ty::Stub> stub_of(const go_proj::GoProjSnapshot& snap,
                                           const GoPackId& pid) {
  return go_proj::snap_stored_stub(snap, pid);
}

// The package kinds whose stubs hold the package-level names of the Go package of `pid`.
std::vector<GoPackId> kinds_of(const GoPackId& pid) {
  if (pid.kind == GoPackKind::TestPack) return {pid};
  return {GoPackId{pid.path, GoPackKind::Prod}, GoPackId{pid.path, GoPackKind::Test}};
}

// The names a var or const declaration declares.
std::vector<std::string> var_decl_names(const core::RawNode& decl) {
  std::vector<std::string> out;
  for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
    if (!is_node(*spec, GoNodeKind::VarSpec)) continue;
    for (auto ids = spec->first_child(); ids; ids = ids->next_sibling()) {
      if (!is_node(*ids, GoNodeKind::IdList)) continue;
      for (auto id = ids->first_child(); id; id = id->next_sibling())
        if (id->is_token_of(go_lang::raw(GoTokenKind::Id))) out.emplace_back(id->text().view());
    }
  }
  return out;
}

// The methods of type `ty` of the Go package of `pid`, by name (first declaration wins).
std::vector<ExtRefTarget> methods_of(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                                     std::string_view ty) {
  std::vector<ExtRefTarget> out;
  for (const GoPackId& k : kinds_of(pid)) {
    auto stub = stub_of(snap, k);
    if (!stub) continue;
    for (const go_ty::StubMethodView& m : stub->methods_of_ty(ty)) {
      auto same = [&](const ExtRefTarget& t) { return t.name == m.name; };
      if (std::any_of(out.begin(), out.end(), same)) continue;
      out.push_back(ExtRefTarget{K::Method, pid, std::string(m.name), std::string(ty), m.ptr});
    }
  }
  return out;
}

// Whether the Go package of `pid` declares `name` at package level.
bool pack_declares(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                   std::string_view name) {
  for (const GoPackId& k : kinds_of(pid)) {
    auto stub = stub_of(snap, k);
    if (!stub) continue;
    if (stub->lookup_ty(name) || stub->lookup_alias(name) || stub->lookup_var_const(name) ||
        stub->lookup_func(name))
      return true;
  }
  return false;
}

// Whether `node` or one of its ancestors is one of the moving nodes of `file`.
bool inside_units(const go_lang::NodeCtx& ref, const std::vector<Unit>& units) {
  for (std::optional<core::RawNode> n = ref.node; n; n = n->parent())
    for (const Unit& u : units)
      if (u.at.file.url() == ref.file.url() && u.at.node.id() == n->id()) return true;
  return false;
}

// A package member that code names (fields and methods included), at a token.
struct MemberUse {
  core::RawNode token;
  ExtRefTarget target;
};

// Every member named in the subtrees of the moving nodes, checked in the source package.
std::vector<MemberUse> member_uses(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                   const std::vector<Unit>& units) {
  auto cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, false);
  std::vector<MemberUse> out;
  for (const Unit& u : units) {
    cx->check_decl_on_demand(core::RawRef(u.top));
    core::IdDescendants d(u.at.node.tree(), u.at.node.id());
    const core::RawTree& t = u.at.node.tree();
    for (core::NodeId id = d.next(); !id.is_null(); id = d.next()) {
      if (!t.kind(id).is_token_of(go_lang::raw(GoTokenKind::Id))) continue;
      const core::RawNode tok(u.at.node.shared_tree(), id);
      auto def = cx->resolution.decl_ref_of_node(core::RawRef(tok));
      if (!def) continue;
      if (auto m = pack_member_of_def(*def)) out.push_back(MemberUse{tok, std::move(*m)});
    }
  }
  return out;
}

// The graph of imports, by path, with the edges a move adds. Packages of external tests are
// never imported and take no part.
class ImportGraph {
 public:
  explicit ImportGraph(const go_proj::GoProjSnapshot& snap) : snap_(snap) {}
  void add(const std::string& from, const std::string& to) {
    if (from != to) extra_[from].insert(to);
  }
  // A path of imports from `from` to `to` (both included), if there is one.
  std::optional<std::vector<std::string>> path(const std::string& from, const std::string& to) {
    std::map<std::string, std::string> parent{{from, ""}};
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
      std::string p = std::move(todo.back());
      todo.pop_back();
      for (const std::string& next : deps(p)) {
        if (!parent.try_emplace(next, p).second) continue;
        if (next == to) {
          std::vector<std::string> out{to};
          for (std::string at = p; !at.empty(); at = parent[at]) out.push_back(at);
          std::reverse(out.begin(), out.end());
          return out;
        }
        todo.push_back(next);
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> deps(const std::string& path) {
    std::vector<std::string> out;
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test})
      if (auto p = project_pack(snap_, GoPackId{path, k}))
        for (const GoPackId& dep : p->import_ids()) out.push_back(dep.path);
    if (auto it = extra_.find(path); it != extra_.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
  }
  const go_proj::GoProjSnapshot& snap_;
  std::map<std::string, std::set<std::string>> extra_;
};

std::string join(const std::vector<std::string>& xs, std::string_view sep) {
  std::string out;
  for (const std::string& x : xs) {
    if (!out.empty()) out += sep;
    out += x;
  }
  return out;
}

std::string place_of(const go_lang::NodeCtx& ref) {
  std::string_view u = ref.file.url().as_str();
  return std::string(u.substr(u.rfind('/') + 1));
}

// The names a file's imports bind (the written name, else the package's declared name).
std::vector<std::string> import_names(const go_proj::GoProjSnapshot& snap,
                                      const go_lang::GoFile& file) {
  std::vector<std::string> out;
  for (auto d = file.ast().first_child(); d; d = d->next_sibling()) {
    auto decl = go_lang::ImportDecl<core::RawNode>::cast_ref(*d);
    if (!decl) continue;
    for (const auto& spec : decl->specs()) {
      if (go_lang::child_token(spec.node(), GoTokenKind::Dot)) continue;
      if (auto alias = spec.alias_text()) {
        if (*alias != "_") out.push_back(std::move(*alias));
        continue;
      }
      auto path = spec.path();
      if (!path) continue;
      if (auto stub = stub_of(snap, GoPackId{*path, GoPackKind::Prod}))
        out.emplace_back(stub->pack_name());
      else
        out.push_back(path->substr(path->rfind('/') + 1));
    }
  }
  return out;
}

struct MovePlan {
  const go_proj::GoProjSnapshot& snap;
  go_lang::GoPack src_pack;
  go_lang::GoFile src_file;
  go_lang::GoPack tgt_pack;
  go_lang::GoFile tgt_file;
  std::vector<Unit> units;
  // Every declaration that moves (those listed, and the other names of moving var groups).
  std::vector<ExtRefTarget> moved;
  std::set<ExtRefTarget> moved_set;
  std::vector<MovedRef> kept;
  bool cross = false;
};

// Why the move must not be made, if it must not.
std::optional<std::string> refusal(MovePlan& m) {
  const go_proj::ProjStubProvider stubs = m.snap.stub_provider();
  const GoPackId& src = m.src_pack.pid();
  const GoPackId& tgt = m.tgt_pack.pid();

  const std::vector<MemberUse> uses = member_uses(stubs, m.src_pack, m.units);
  auto moves = [&](const ExtRefTarget& t) {
    if (m.moved_set.contains(t)) return true;
    // A field or method of a moving type moves with it.
    if (t.kind == K::Field || t.kind == K::Method)
      return m.moved_set.contains(ExtRefTarget{K::Ty, t.pid, t.ty_name, {}, false});
    return false;
  };
  // What test files declare is seen only by the files of the same test package.
  for (const MemberUse& u : uses)
    if (u.target.pid.kind != GoPackKind::Prod && !(u.target.pid == tgt) && !moves(u.target))
      return "the moved code uses " + describe(u.target) + ", which only test files declare";

  // Production code must not come to depend on test files.
  if (src.kind == GoPackKind::Prod && tgt.kind != GoPackKind::Prod)
    for (const MovedRef& r : m.kept) {
      const GoPackId& rp = r.node.pack.pid();
      const bool sees =
          rp.path == tgt.path && (tgt.kind == GoPackKind::Test ? rp.kind != GoPackKind::Prod
                                                               : rp.kind == GoPackKind::TestPack);
      if (!sees)
        return describe(r.target) + " is used by " + place_of(r.node) +
               ", which can't see a test file";
    }
  // A method in a test file is not in the production package: production code that calls it
  // or needs it to satisfy an interface would no longer compile.
  if (src.kind == GoPackKind::Prod && tgt.kind != GoPackKind::Prod)
    for (const ExtRefTarget& t : m.moved)
      if (t.kind == K::Method &&
          !m.moved_set.contains(ExtRefTarget{K::Ty, t.pid, t.ty_name, {}, false}))
        return "method " + describe(t) + " must stay with its type " + t.ty_name +
               " in production code: the package's code can't see a test file";
  if (!m.cross) return std::nullopt;

  // Methods stay with their receiver types.
  for (const ExtRefTarget& t : m.moved) {
    if (t.kind == K::Method &&
        !m.moved_set.contains(ExtRefTarget{K::Ty, t.pid, t.ty_name, {}, false}))
      return "method " + describe(t) + " must stay in the package of its type " + t.ty_name +
             " (move the type with its methods)";
    if (t.kind == K::Ty) {
      std::vector<std::string> left;
      for (ExtRefTarget& meth : methods_of(m.snap, t.pid, t.name)) {
        const bool moves = std::any_of(m.moved.begin(), m.moved.end(), [&](const ExtRefTarget& x) {
          return x.kind == K::Method && x.ty_name == meth.ty_name && x.name == meth.name;
        });
        if (!moves) left.push_back(meth.name);
      }
      if (!left.empty())
        return "type " + t.name + " can't leave its methods behind: " + join(left, ", ") +
               " (move them with the type)";
    }
  }

  // Package-level names the target gains must be free there.
  for (const ExtRefTarget& t : m.moved) {
    if (t.kind == K::Method || t.name == "_" || t.name == "init") continue;
    if (pack_declares(m.snap, tgt, t.name))
      return "package " + m.tgt_pack.name() + " already declares " + t.name;
  }
  // ... and must not meet an import name in any file of the target package.
  for (const GoPackId& k : kinds_of(tgt)) {
    auto pack = project_pack(m.snap, k);
    if (!pack) continue;
    for (const go_lang::GoFile& f : pack->files()) {
      if (!pack->counts(f) && !(f.url() == m.tgt_file.url())) continue;
      for (const std::string& name : import_names(m.snap, f))
        for (const ExtRefTarget& t : m.moved)
          if (t.kind != K::Method && t.name == name)
            return t.name + " would clash with an import of the same name in " +
                   place_of(go_lang::NodeCtx{*pack, f, f.ast()});
    }
  }

  // Unexported names do not cross the new package boundary.
  for (const MemberUse& u : uses)
    if (same_go_pack(u.target.pid, src) && find::is_unexported_name(u.target.name) &&
        !moves(u.target))
      return "the moved code uses " + describe(u.target) + ", which is unexported in package " +
             m.src_pack.name();
  for (const MovedRef& r : m.kept)
    if (find::is_unexported_name(r.target.name))
      return describe(r.target) + " is unexported and still used in " + place_of(r.node);
  // Nor can it list unexported fields by position.
  for (const Unit& u : m.units) {
    if (u.target.kind != K::Ty) continue;
    if (unexported_fields(u.at.node).empty()) continue;
    for (const MovedRef& r : m.kept)
      if (r.target == u.target && in_unkeyed_lit(r.node.node))
        return "a literal of " + u.target.name + " in " + place_of(r.node) +
               " sets its unexported fields without keys";
  }
  // Code outside can neither call nor implement the unexported methods of a moved interface.
  for (const Unit& u : m.units) {
    if (u.target.kind != K::Ty) continue;
    const std::vector<std::string> hidden = unexported_intfc_methods(u.at.node);
    if (hidden.empty()) continue;
    for (const MovedRef& r : m.kept)
      if (r.target == u.target)
        return "interface " + u.target.name + " has unexported methods (" + join(hidden, ", ") +
               ") and is still used in " + place_of(r.node);
  }
  // Unexported fields and methods of moving types that code outside the moved code uses.
  {
    std::vector<find::RefTarget> members;
    for (const Unit& u : m.units) {
      if (u.target.kind != K::Ty) continue;
      for (const std::string& f : unexported_fields(u.at.node))
        members.push_back(find::to_ref_target(
            ExtRefTarget{K::Field, u.target.pid, f, u.target.name, false}, m.snap));
      for (const ExtRefTarget& meth : methods_of(m.snap, u.target.pid, u.target.name))
        if (find::is_unexported_name(meth.name))
          members.push_back(find::to_ref_target(meth, m.snap));
    }
    if (!members.empty()) {
      auto found = find::find_refs_batch_list(m.snap, src, members);
      if (!found) return found.error().message;
      for (const auto& [t, refs] : *found)
        for (const go_lang::NodeCtx& r : refs)
          if (!inside_units(r, m.units))
            return "the unexported field or method " + std::string(find::ref_name(find::view(t))) +
                   " of a moved type is still used in " + place_of(r);
    }
  }

  // No package may come to import itself.
  ImportGraph graph(m.snap);
  std::vector<std::pair<std::string, std::string>> added;
  for (const MemberUse& u : uses)
    if (u.target.kind != K::Field && u.target.kind != K::Method && !moves(u.target) &&
        !same_go_pack(u.target.pid, tgt) && u.target.pid.path != "builtin")
      added.emplace_back(tgt.path, u.target.pid.path);
  for (const MovedRef& r : m.kept)
    if (!same_go_pack(r.node.pack.pid(), tgt) && r.node.pack.pid().kind != GoPackKind::TestPack)
      added.emplace_back(r.node.pack.pid().path, tgt.path);
  if (tgt.kind != GoPackKind::TestPack)
    for (const auto& [from, to] : added) graph.add(from, to);
  for (const auto& [from, to] : added) {
    if (tgt.kind == GoPackKind::TestPack && from == tgt.path) continue;
    if (auto cycle = graph.path(to, from))
      return "the move would create an import cycle: " + from + " -> " + join(*cycle, " -> ");
  }
  // Only what may import the target refers to it there.
  for (const MovedRef& r : m.kept) {
    const GoPackId& rp = r.node.pack.pid();
    if (same_go_pack(rp, tgt)) continue;
    if (m.tgt_pack.name() == "main")
      return describe(r.target) + " is used by package " + rp.path +
             ", which can't import a main package";
    if (!internal_import_allowed(rp.path, tgt.path))
      return describe(r.target) + " is used by package " + rp.path + ", which may not import " +
             tgt.path;
  }
  return std::nullopt;
}

// The declarations of the file root, as a list without brackets.
go_lang::ScList file_list(const core::StNode& root) {
  return go_lang::ScList::of_root(root);
}

// The line breaks of the whitespace run that starts at `n` (none when `n` is no whitespace).
std::size_t ws_breaks(std::optional<core::StNode> n, bool fwd) {
  std::size_t breaks = 0;
  for (; n && n->is_token_of(go_lang::raw(GoTokenKind::Ws));
       n = fwd ? n->next_sibling() : n->prev_sibling()) {
    const std::string ws = n->text();
    breaks += static_cast<std::size_t>(std::count(ws.begin(), ws.end(), '\n'));
  }
  return breaks;
}

// Takes a top-level declaration (with its comments and separator) out of the file. The list
// keeps the gap before it and drops the one after it; when the one after held a blank line and
// the one before did not, the gap left gets the blank line: gofmt keeps it before a doc comment
// or a declaration of another kind, and it ended a paragraph of aligned one-line declarations.
void remove_top_decl(const core::StNode& root, const core::StNode& decl) {
  const go_lang::CommentedNode group = go_lang::CommentedNode::collect(decl);
  auto is_gap = [](const core::StNode& n) {
    return n.is_token_of(go_lang::raw(GoTokenKind::Ws)) ||
           (n.is_token_of(go_lang::raw(GoTokenKind::Semicolon)) && n.text().empty());
  };
  std::optional<core::StNode> after = group.next_sibling();
  while (after && after->is_token_of(go_lang::raw(GoTokenKind::Semicolon)) && after->text().empty())
    after = after->next_sibling();
  const std::size_t before_breaks = ws_breaks(group.prev_sibling(), false);
  const std::size_t after_breaks = ws_breaks(after, true);
  std::optional<core::StNode> prev = group.prev_sibling();
  while (prev && is_gap(*prev)) prev = prev->prev_sibling();
  file_list(root).remove(decl, go_lang::elem_kind<go_lang::Decl>);
  if (!prev || after_breaks < 2 || before_breaks >= 2) return;
  // The first whitespace after the element before, up to the next element.
  std::optional<core::StNode> gap = prev->next_sibling();
  while (gap && !gap->is_token_of(go_lang::raw(GoTokenKind::Ws)) && is_gap(*gap))
    gap = gap->next_sibling();
  if (!gap || !gap->is_token_of(go_lang::raw(GoTokenKind::Ws))) return;
  std::optional<core::StNode> next = gap;
  while (next && is_gap(*next)) next = next->next_sibling();
  if (!next || ws_breaks(gap, true) >= 2) return;
  gap->set_token_text("\n" + gap->text());
}

// A declaration of its own for `spec`, a detached type spec of `tree`: "type" and the spec.
core::StNode ty_decl_of(const core::StModel& tree, const core::StNode& spec) {
  auto made = go_lang::factory::mk_decl(tree, "type A int");
  if (!made || !go_lang::TyDecl<core::StNode>::can_cast(made->node()))
    core::fatal("internal error: entered unreachable code");
  const core::StNode decl = made->node();
  auto tmpl = go_lang::child<go_lang::TySpec>(decl);
  if (!tmpl) core::fatal("move_decl: no type spec in the template");
  tmpl->node().replace_with(spec);
  return decl;
}

// The node of `ctx` in the copy; a broken invariant when the copy lacks it.
go_lang::StNodeCtx in_copy(const go_lang::NodeCtx& ctx, const ChangedPacks& packs) {
  auto it = packs.find(ctx.pack.pid());
  if (it == packs.end()) core::fatal("no entry found for key");
  auto st = ref_in_pack_copy(ctx, it->second);
  if (!st) core::fatal("move_decl: no counterpart of a declaration in its copy");
  return std::move(*st);
}

// The top-level declarations nearest before and after `decl` (past whitespace and comments) with
// the declarations lined up with them, no blank line between: gofmt aligns such a run (bodies of
// one-line functions, trailing comments), so it is laid out again when a declaration leaves it.
std::vector<core::StNode> move_decl_neighbour_runs(const core::StNode& decl) {
  std::vector<core::StNode> out;
  for (const bool fwd : {false, true}) {
    auto step = [fwd](const core::StNode& n) { return fwd ? n.next_sibling() : n.prev_sibling(); };
    std::optional<core::StNode> n = step(decl);
    while (n && !go_lang::Decl<core::StNode>::can_cast(*n)) n = step(*n);
    while (n && go_lang::Decl<core::StNode>::can_cast(*n)) {
      out.push_back(*n);
      std::optional<core::StNode> m = step(*n);
      if (ws_breaks(m, fwd) > 1) break;
      while (m && m->is_token_of(go_lang::raw(GoTokenKind::Ws))) m = step(*m);
      n = m;
    }
  }
  return out;
}

// Adapts the declarations (nodes of the source file's copy: top-level declarations, or type
// specs that leave a group of several) to the target file, appends them there (a type spec in
// a declaration of its own), takes them out of the source file, cleans both files' imports and
// reprints them.
std::expected<std::vector<go_lang::Decl<core::StNode>>, core::Error> place_decls(
    const MovePlan& m, const go_lang::StGoPack& src_copy, const go_lang::StGoFile& src_file,
    const go_lang::StGoPack& tgt_copy, const go_lang::StGoFile& tgt_file,
    const std::vector<core::StNode>& decls, std::vector<core::StNode> src_reprint,
    bool src_refs_follow) {
  const go_proj::ProjStubProvider stubs = m.snap.stub_provider();
  const GoPackId& tpid = m.tgt_pack.pid();
  auto is_moved = [&](const ExtRefTarget& t) { return m.moved_set.contains(t); };

  // Uses of members that do not move, with the plan of the target file.
  std::vector<StPackUse> uses;
  for (StPackUse& u : frag_pack_uses(stubs, src_copy, decls))
    if (!is_moved(u.target)) uses.push_back(std::move(u));
  const std::vector<Def> defs =
      defs_at_node(stubs, go_lang::NodeCtx{m.tgt_pack, m.tgt_file, m.tgt_file.ast()});
  const ImportRules rules = ImportRules::of_snapshot(m.snap, tpid);
  ImportChanges plan =
      calc_import_changes(tpid, defs, frag_import_candidates(uses, tpid, m.snap), &rules);
  if (!plan.ok()) return fail(plan.refused.front().message);

  // Fresh names for locals that would capture a qualifier or a bare name.
  RenameMap renames;
  const std::vector<StPackUse> self = frag_self_uses(uses, plan);
  const std::vector<Def> kept = collect_scope_names(stubs, m.src_pack, m.src_file);
  for (const core::StNode& d : decls) {
    const auto scope = scope_of(d);
    if (!scope) continue;
    std::vector<std::string> avoided;
    for (const auto& [pid, name] : plan.names.entries())
      if (!name.empty()) avoided.push_back(name);
    for (const StPackUse& u : self)
      for (std::optional<core::StNode> n = u.node; n; n = n->parent())
        if (n->id() == d.id()) {
          avoided.push_back(u.target.name);
          break;
        }
    StRenamePassInput in{&stubs, src_copy, {d}, kept, {}};
    in.reservations.push_back(StReservation{*scope, std::move(avoided)});
    for (auto& [id, name] : collect_var_renames(in)) renames.insert_or_assign(id, name);
  }

  const core::StModel src_tree = src_file.ast().model();
  const core::StModel tgt_tree = tgt_file.ast().model();
  CopyMap copies;
  std::vector<core::StNode> adapted;
  for (const core::StNode& d : decls) {
    const core::NodeId id = src_tree.read([&](const core::RawTree& s) {
      return tgt_tree.write([&](core::RawTree& t) {
        return core::RawTree::copy_subtree_to_with_map(s, d.id(), t, copies);
      });
    });
    adapted.emplace_back(tgt_tree, id);
  }
  apply_renames(tgt_tree, renames_in_copy(renames, copies));

  for (const StPackUse& u : uses) {
    const K k = u.target.kind;
    if (k != K::Ty && k != K::TyAlias && k != K::Var && k != K::Func) continue;
    const core::StNode node(tgt_tree, copy_of(copies, u.node.id()));
    auto tok = go_lang::child_token(node, GoTokenKind::Id);
    std::optional<StPackUse> st = tok ? pack_use_at_id(*tok, u.target) : std::nullopt;
    if (!st) core::fatal("pack_use: can't get counterpart");
    const std::string* q = planned_qualifier(plan, u.target.pid);
    if (!q) return fail("can't find import for pid: " + u.target.pid.to_string());
    set_pack(*st, *q, tpid);
  }

  std::vector<core::StNode> tgt_reprint;
  if (auto imp = add_imports(tgt_file.ast(), plan.new_imports)) tgt_reprint.push_back(imp->node());

  const core::StNode src_root = src_file.ast();
  const core::StNode tgt_root = tgt_file.ast();
  std::vector<go_lang::Decl<core::StNode>> out;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const go_lang::CommentedNode around = go_lang::CommentedNode::collect(decls[i]);
    go_lang::CommentedNode placed{{}, {}, adapted[i]};
    auto copy_tok = [&](const core::StNode& tok) {
      return core::StNode(tgt_tree, src_tree.read([&](const core::RawTree& s) {
        return tgt_tree.write(
            [&](core::RawTree& t) { return core::RawTree::copy_subtree_to(s, tok.id(), t); });
      }));
    };
    for (const core::StNode& t : around.before) placed.before.push_back(copy_tok(t));
    for (const core::StNode& t : around.after) placed.after.push_back(copy_tok(t));
    const bool spec =
        is_node(decls[i], GoNodeKind::TyDefSpec) || is_node(decls[i], GoNodeKind::TyAliasSpec);
    if (spec) placed.node = ty_decl_of(tgt_tree, adapted[i]);
    auto decl = go_lang::Decl<core::StNode>::cast(placed.node);
    if (!decl) core::fatal("move_decl: the adapted copy is no declaration");
    if (spec) {
      const core::StNode group = *decls[i].parent();
      go_lang::ScList::of_parens(group).remove(decls[i], go_lang::elem_kind<go_lang::TySpec>);
      if (go_lang::children<go_lang::TySpec>(group).empty()) {
        remove_top_decl(src_root, group);
        std::erase(src_reprint, group);
      } else if (std::find(src_reprint.begin(), src_reprint.end(), group) == src_reprint.end())
        src_reprint.push_back(group);
    } else {
      const std::vector<core::StNode> runs = move_decl_neighbour_runs(decls[i]);
      remove_top_decl(src_root, decls[i]);
      src_reprint.insert(src_reprint.end(), runs.begin(), runs.end());
    }
    file_list(tgt_root).insert_before(std::nullopt, placed, go_lang::elem_kind<go_lang::Decl>);
    if (auto prev = placed.prev_sibling(); prev && prev->is_token_of(go_lang::raw(GoTokenKind::Ws)))
      prev->set_token_text("\n\n");
    out.push_back(*decl);
    tgt_reprint.push_back(placed.node);
    // The attached comment lines are laid out too (a spec's comments were indented).
    tgt_reprint.insert(tgt_reprint.end(), placed.before.begin(), placed.before.end());
    tgt_reprint.insert(tgt_reprint.end(), placed.after.begin(), placed.after.end());
  }

  update_imports(stubs, tgt_copy, tgt_file.url(), tgt_reprint);
  if (auto r = go_fmt::format_node(tgt_root, tgt_reprint); !r) return fail(r.error().message);
  if (!(src_file.url() == tgt_file.url())) {
    // When code that stays refers to the moved declarations, the reference update rewrites
    // the file next and cleans its imports then: an import that only the moved code used may
    // be the one it names the target package with.
    // Neighbours that moved later in the loop are no longer in the file.
    std::erase_if(src_reprint, [](const core::StNode& n) { return !n.parent(); });
    if (!src_refs_follow) update_imports(stubs, src_copy, src_file.url(), src_reprint);
    if (auto r = go_fmt::format_node(src_root, src_reprint); !r) return fail(r.error().message);
  }
  return out;
}

}  // namespace

namespace {

// The moving unit of the declaration of `file` at `site`: a function declaration, a whole var
// or const declaration, a type spec; none when nothing there declares the target.
std::optional<Unit> unit_at(const go_lang::GoPack& pack, const go_lang::GoFile& file,
                            const DeclSite& site) {
  const ExtRefTarget& t = site.target;
  auto covers = [&](const core::RawNode& n) {
    return n.offset() <= site.offset && site.offset < n.offset() + n.len();
  };
  for (auto d = file.ast().first_child(); d; d = d->next_sibling()) {
    if (!covers(*d)) continue;
    const go_lang::NodeCtx top{pack, file, *d};
    switch (t.kind) {
      case K::Ty:
      case K::TyAlias:
        if (!is_node(*d, GoNodeKind::TyDecl)) return std::nullopt;
        for (auto spec = d->first_child(); spec; spec = spec->next_sibling())
          if (is_ty_spec(*spec) && covers(*spec) &&
              find::ext_ref_target_from_decl(pack.pid(), *spec).name == t.name)
            return Unit{t, go_lang::NodeCtx{pack, file, *spec}, *d};
        return std::nullopt;
      case K::Var: {
        if (!is_node(*d, GoNodeKind::VarDecl)) return std::nullopt;
        const std::vector<std::string> names = var_decl_names(*d);
        if (std::find(names.begin(), names.end(), t.name) == names.end()) return std::nullopt;
        return Unit{t, top, *d};
      }
      case K::Func:
      case K::Method: {
        if (!is_node(*d, GoNodeKind::FnDecl)) return std::nullopt;
        auto here = find::ext_ref_target_from_fn_decl(pack.pid(), *d);
        if (!here || here->kind != t.kind || here->name != t.name || here->ty_name != t.ty_name)
          return std::nullopt;
        return Unit{t, top, *d};
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<MoveDeclsResult, core::Error> move_decls(const go_proj::GoProjSnapshot& snap,
                                                       const std::vector<ExtRefTarget>& decls,
                                                       const url::Url& target) {
  std::optional<url::Url> source;
  std::vector<DeclSite> sites;
  for (const ExtRefTarget& t : decls) {
    if (t.kind == K::Field)
      return fail("a struct field can't move on its own; move its type " + t.ty_name);
    auto found = find::find_ext_ref_target(snap, t);
    if (!found) return fail("can't find the declaration of " + describe(t));
    if (source && !(*source == found->decl.file.url()))
      return fail("decls should be from the same file");
    source = found->decl.file.url();
    sites.push_back(DeclSite{t, static_cast<std::uint32_t>(found->decl.node.offset())});
  }
  if (!source) return move_decls(snap, target, {}, target);
  return move_decls(snap, *source, sites, target);
}

std::expected<MoveDeclsResult, core::Error> move_decls(const go_proj::GoProjSnapshot& snap,
                                                       const url::Url& source,
                                                       const std::vector<DeclSite>& decls,
                                                       const url::Url& target) {
  static const log::Logger lg = log::get("qelvish_go_code_mods::move_decls");
  log::Span span(lg, "move_decls");

  // The moving nodes, each once, in request order.
  std::vector<Unit> units;
  if (!decls.empty()) {
    auto src = project_file(snap, source);
    if (!src)
      return fail("the source is not a Go file of the project: " + std::string(source.as_str()));
    const auto& [src_pack, src_file] = *src;
    // Whether the result compiles can only be checked with the files of the build.
    if (!src_pack.counts(src_file))
      return fail(src_file.url().last_segment() +
                  " is not part of the build here, so a move out of it can't be checked");
    for (const DeclSite& site : decls) {
      if (site.target.kind == K::Field)
        return fail("a struct field can't move on its own; move its type " + site.target.ty_name);
      std::optional<Unit> u = unit_at(src_pack, src_file, site);
      if (!u)
        return fail("can't find the declaration of " + describe(site.target) + " in " +
                    src_file.url().last_segment() + " (the file changed?)");
      const bool dup = std::any_of(units.begin(), units.end(), [&](const Unit& x) {
        return x.at.node.id() == u->at.node.id();
      });
      if (!dup) units.push_back(std::move(*u));
    }
  }

  auto tgt = project_file(snap, target);
  if (!tgt)
    return fail("the target is not a Go file of the project: " + std::string(target.as_str()));
  auto& [tgt_pack, tgt_file] = *tgt;
  if (!units.empty() && !tgt_pack.counts(tgt_file))
    return fail(tgt_file.url().last_segment() +
                " is not part of the build here, so a move into it can't be checked");
  if (units.empty()) {
    ChangedPacks packs;
    go_lang::StGoPack copy = tgt_pack.convert_to_st();
    auto file = copy.file_by_url(target);
    if (!file) core::fatal("move_decl: no target file in its copy");
    packs.emplace(tgt_pack.pid(), copy);
    return MoveDeclsResult{std::move(packs), std::move(*file), {}};
  }

  if (units.front().at.file.url() == target) return fail("can't move to the same file");

  MovePlan m{
      snap, units.front().at.pack, units.front().at.file, tgt_pack, tgt_file, units, {}, {}, {},
      false};
  // A var or const declaration moves whole: every name it declares moves.
  for (const Unit& u : units) {
    auto add = [&](ExtRefTarget t) {
      if (m.moved_set.insert(t).second) m.moved.push_back(std::move(t));
    };
    add(u.target);
    if (u.target.kind == K::Var)
      for (std::string& name : var_decl_names(u.top))
        if (name != "_") add(ExtRefTarget{K::Var, u.target.pid, std::move(name), {}, false});
  }
  m.cross = !same_go_pack(m.src_pack.pid(), m.tgt_pack.pid());
  const bool into_tests =
      m.src_pack.pid().kind == GoPackKind::Prod && m.tgt_pack.pid().kind != GoPackKind::Prod;
  if (m.cross || into_tests) {
    // The references are searched from the package's own declaration of each name; a name it
    // does not resolve to a declaration (the snapshot lags behind the file) can't be followed.
    if (auto lost = missing_moved_decl(snap, m.moved))
      return fail("can't find the references of " + describe(*lost) + ": package " +
                  m.src_pack.name() + " has no declaration of it that a search can start from");
    auto refs = find_moved_refs(snap, m.moved);
    if (!refs) return fail(refs.error().message);
    for (MovedRef& r : *refs)
      if (!inside_units(r.node, units)) m.kept.push_back(std::move(r));
  }
  if (auto why = refusal(m)) return fail(*why);
  if (!m.cross) m.kept.clear();

  // The packages that change, each copied once.
  ChangedPacks packs;
  auto copy_pack = [&](const go_lang::GoPack& p) {
    if (!packs.contains(p.pid())) packs.emplace(p.pid(), p.convert_to_st());
  };
  copy_pack(m.src_pack);
  copy_pack(m.tgt_pack);
  for (const MovedRef& r : m.kept) copy_pack(r.node.pack);
  const go_lang::StGoPack src_copy = packs.at(m.src_pack.pid());
  const go_lang::StGoPack tgt_copy = packs.at(m.tgt_pack.pid());
  auto src_file = src_copy.file_by_url(m.src_file.url());
  auto tgt_st_file = tgt_copy.file_by_url(target);
  if (!src_file || !tgt_st_file) core::fatal("move_decl: a file is missing in its package copy");

  // The nodes that move, in the source copy: a type spec of a group of several moves alone.
  std::vector<core::StNode> moving;
  for (const Unit& u : units) {
    go_lang::StNodeCtx st = in_copy(u.at, packs);
    if (is_node(st.node, GoNodeKind::TyDefSpec) || is_node(st.node, GoNodeKind::TyAliasSpec)) {
      auto group = st.node.parent();
      if (!group || !go_lang::TyDecl<core::StNode>::can_cast(*group))
        core::fatal(
            "Can't cast to TyDecl (was " +
            std::string(group ? go_lang::node_kind_name(static_cast<GoNodeKind>(group->kind().kind))
                              : "None") +
            ")");
      if (go_lang::children<go_lang::TySpec>(*group).size() == 1) st.node = *group;
    }
    moving.push_back(st.node);
  }

  const bool src_refs_follow =
      m.cross && std::any_of(m.kept.begin(), m.kept.end(), [&](const MovedRef& r) {
        return r.node.file.url() == m.src_file.url();
      });
  auto placed =
      place_decls(m, src_copy, *src_file, tgt_copy, *tgt_st_file, moving, {}, src_refs_follow);
  if (!placed) return std::unexpected(placed.error());

  if (m.cross && !m.kept.empty())
    if (auto r = update_moved_decl_refs(snap, packs, std::move(m.kept), m.tgt_pack.pid()); !r)
      return std::unexpected(r.error());

  // The copy of the target file may have been replaced by the reference update's copy.
  auto final_tgt = packs.at(m.tgt_pack.pid()).file_by_url(target);
  if (!final_tgt) core::fatal("move_decl: no target file in its copy");
  return MoveDeclsResult{std::move(packs), std::move(*final_tgt), std::move(*placed)};
}

std::vector<ExtRefTarget> with_methods(const go_proj::GoProjSnapshot& snap,
                                       const std::vector<ExtRefTarget>& decls) {
  std::vector<ExtRefTarget> out = decls;
  for (const ExtRefTarget& t : decls) {
    if (t.kind != K::Ty) continue;
    auto found = find::find_ext_ref_target(snap, t);
    const GoPackId pid = found ? found->decl.pack.pid() : t.pid;
    for (ExtRefTarget& meth : methods_of(snap, pid, t.name)) {
      meth.pid = t.pid;
      const bool listed = std::any_of(out.begin(), out.end(), [&](const ExtRefTarget& x) {
        return x.kind == K::Method && x.ty_name == meth.ty_name && x.name == meth.name;
      });
      if (!listed) out.push_back(std::move(meth));
    }
  }
  return out;
}

}  // namespace qelvish::go_code_mods
