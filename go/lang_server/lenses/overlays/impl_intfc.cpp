/*
 * Puts a lens on type definitions and, once the user has chosen an interface, writes panicking
 * stubs for the methods the type does not declare. Control passes through three stages:
 * impl_intfc_cmd runs the chooser and sends a task to the server state, schedule_impl_intfc takes
 * a snapshot there and activates the interface's package if needed, and a pooled job runs
 * apply_impl_intfc. That job has compute_impl_intfc check and plan, insert_method_stubs write the
 * code, and the job's delivery function send the edit. The command answers without waiting for the
 * job, so later results reach the user through window/showMessage.
 */
#include "go/lang_server/lenses/overlays/impl_intfc.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <absl/container/flat_hash_set.h>

#include "core/core/base/fatal.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/service.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"
#include "go/code_cmds/ty_at_place.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/naming/naming.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/overlays/sign_support.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/ty/text.hpp"
#include "go/ty/ty/visit.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoPackId;
using go_lang::GoPackKind;
using go_lang::GoTokenKind;
using go_tools::ModRole;

namespace {

// A function-local static, so the logger is fetched on first use and not during static
// initialization.
const log::Logger& impl_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::handlers::overlays::impl_intfc");
  return lg;
}

// Shown when the document can't be found in the snapshot, be it before or after the interface's
// package was activated.
constexpr std::string_view kGoneMessage = "Can't implement interface due to changes";

// `type` is the protocol's message type; the callers here use 1 for an error and 3 for
// information.
void show_message(const lsp::Client& client, int type, std::string text) {
  client.notify("window/showMessage", lsp::Json{{"message", std::move(text)}, {"type", type}});
}

// The empty change is what tells apply_impl_intfc to send no edit and show the message alone, here
// as an error.
ImplIntfcOutcome refused(std::string why) {
  return ImplIntfcOutcome{std::nullopt, 1, "Can't implement interface: " + std::move(why)};
}

}  // namespace

// ---- the lens ----

void provide_impl_intfc_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(impl_log(), "provide_impl_intfc_overlays");
  auto data = cx.snap.packs.get(cx.doc.pack.pid());
  // Types are offered the lens only in packages of a main module; a package without data gets
  // none.
  if (!data || data->role != ModRole::Main) return;
  const std::string url = lang_server::editor_uri(cx.doc.url);
  for (const RawNode& def : non_intfc_ty_defs(cx.doc.file.ast())) {
    if (cx.should_stop()) return;
    // The lens passes the type's name and no position, so the command still finds the type after
    // text above it has moved. A definition without an identifier passes an empty name, which
    // compute_impl_intfc refuses.
    sink.add(def, lsp::Command{"impl...", kImplIntfc,
                               std::vector<lsp::Json>{lsp::Json(url), lsp::Json(id_text(def))}});
  }
}

// ---- the candidates and the choice ----

std::vector<IntfcCandidate> intfc_candidates(const GoProjSnapshot& snap, const GoPackId& doc_pack) {
  std::vector<IntfcCandidate> out;
  for (const GoPackId& pid : snap.idxs->intfc_names.keys()) {
    const bool own = pid == doc_pack;
    // Code in test files can't be imported from another package, so packages of the two test kinds
    // count only when the document belongs to that very package.
    if (!own && (pid.kind == GoPackKind::Test || pid.kind == GoPackKind::TestPack)) continue;
    auto idx = snap.idxs->intfc_names.get(pid);
    if (!idx || !*idx) continue;
    std::optional<ModRole> role;
    for (const std::string& name : (*idx)->names) {
      // Another package can't refer to an unexported interface, while the document's own package
      // can.
      if (!own && go_proj::find::is_unexported_name(name)) continue;
      // The role is looked up at the first name that is kept, then reused for the package, so a
      // package with nothing to offer costs no lookup. Missing package data counts as an indirect
      // dependency.
      if (!role) {
        auto data = snap.packs.get(pid);
        role = data ? data->role : ModRole::IndirectDep;
      }
      out.push_back({name, pid.path, *role});
    }
  }
  // Equal names are ordered by role, then by path length, then by path. With the same name and
  // role, `a/io` (4 characters) comes before `a/b/io` (6). Entries that still tie are identical,
  // so the list does not depend on the order of the index's keys.
  std::sort(out.begin(), out.end(), [](const IntfcCandidate& a, const IntfcCandidate& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.role != b.role) return a.role < b.role;
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    return a.path < b.path;
  });
  return out;
}

// Writes the object form of the two that read_impl_intfc_choice accepts.
lsp::Json impl_intfc_choice_json(const ImplIntfcChoice& c) {
  return lsp::Json{{"name", c.name}, {"path", c.path}};
}

// Accepts an object with `name` and `path`, where further keys are ignored, or an array of exactly
// two elements in that order. Every other shape, and a value that is no string, gives the same
// error. The pointers refer into `v`, so nothing is copied until both values have been checked.
std::expected<ImplIntfcChoice, std::string> read_impl_intfc_choice(const lsp::Json& v) {
  const std::string bad = "chooser: failed to deserialize value";
  const lsp::Json* name = nullptr;
  const lsp::Json* path = nullptr;
  if (v.is_object()) {
    auto n = v.find("name");
    auto p = v.find("path");
    if (n == v.end() || p == v.end()) return std::unexpected(bad);
    name = &*n;
    path = &*p;
  } else if (v.is_array() && v.size() == 2) {
    name = &v[0];
    path = &v[1];
  } else {
    return std::unexpected(bad);
  }
  if (!name->is_string() || !path->is_string()) return std::unexpected(bad);
  return ImplIntfcChoice{name->get<std::string>(), path->get<std::string>()};
}

// The path is shown beside the name because several packages may declare interfaces of the same
// name. The items keep the order of the candidates.
std::vector<ChooserItem<ImplIntfcChoice>> impl_intfc_chooser(
    const std::vector<IntfcCandidate>& candidates) {
  std::vector<ChooserItem<ImplIntfcChoice>> items;
  items.reserve(candidates.size());
  for (const IntfcCandidate& c : candidates)
    items.push_back(ChooserEntry<ImplIntfcChoice>{
        {c.name, c.path}, "$(symbol-interface) " + c.name, "(" + c.path + ")", std::nullopt, {}});
  return items;
}

// ---- the stubs ----

namespace {

// The parameter or result entries of a stub: "name type" by position, the declaration's name
// where it gives one, else "p<i>" (parameters) or the type alone (results).
struct Entry {
  std::optional<std::string> name;
  std::string ty;
};

// When the number of names differs from the number of types, the names are dropped for the whole
// list, since there is no telling which type each belongs to. An empty `names`, left by a
// declaration that could not be read, takes the same way.
std::vector<Entry> entries(const go_ty::TyTable& t, const go_ty::PackQualifier& q,
                           std::span<const go_ty::TyId> tys,
                           const std::vector<std::optional<std::string>>& names) {
  // Names count only when the declaration lists one per type (a group `a, b int` gives two).
  const bool use = names.size() == tys.size();
  std::vector<Entry> out;
  for (std::size_t i = 0; i < tys.size(); ++i)
    out.push_back({use ? names[i] : std::nullopt, ty_text_or_bad(t, q, tys[i])});
  return out;
}

// One method to write, its types already turned into text. `m` points into the input's method
// list, so a stub must not outlive that input.
struct StubText {
  const IntfcMethod* m;
  std::vector<Entry> params;
  std::vector<Entry> results;
  // Set when *T already has the method without declaring it, that is, through an embedded type; it
  // changes the text of the stub's panic.
  bool promoted = false;
};

// An entry named `ctx` of type `context.Context` followed by an unnamed `int` gives `ctx
// context.Context, p1 int`: the number is the position, not a count of unnamed entries.
std::string join_params(const std::vector<Entry>& ps) {
  std::string out;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    if (i) out += ", ";
    out += ps[i].name.value_or("p" + std::to_string(i)) + " " + ps[i].ty;
  }
  return out;
}

// The trailing space separates the results from the body's brace, and without results there is
// nothing to separate. A single result loses its name, so `(n int)` becomes `int `, while two keep
// theirs: `(n int, err error) `.
std::string results_part(const std::vector<Entry>& rs) {
  if (rs.empty()) return "";
  if (rs.size() == 1) return rs.front().ty + " ";
  std::string out = "(";
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (i) out += ", ";
    out += rs[i].name ? *rs[i].name + " " + rs[i].ty : rs[i].ty;
  }
  return out + ") ";
}

// The receiver name: the type's, made unique against the names the stubs declare besides it.
std::string receiver_name(const std::string& ty_name,
                          const absl::flat_hash_set<std::string>& taken) {
  // If the base is `s` and both `s` and `s1` are taken, the answer is `s2`. The search ends
  // because `taken` is finite.
  const std::string base = go_lang::naming::recv_name(ty_name);
  if (!taken.contains(base)) return base;
  for (int i = 1;; ++i) {
    std::string n = base + std::to_string(i);
    if (!taken.contains(n)) return n;
  }
}

// Picks the children of the file that can serve as an anchor for new methods. ErrDecl is among
// them so that a declaration that did not parse still holds its place in the order.
bool is_decl_node(const StNode& n) {
  return syn::is(n, GoNodeKind::FnDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::ImportDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

// The base type name of a method declaration's receiver; none for a function.
std::optional<std::string> recv_base(const StNode& fn) {
  auto recv = syn::child(fn, GoNodeKind::MethodReceiver);
  if (!recv) return std::nullopt;
  auto info = go_lang::parse_method_recv(*recv);
  // A receiver that can't be read gives an empty string and not none: the declaration is still a
  // method, but it matches no named type.
  if (!info) return std::string();
  return info->ty_name.text();
}

bool is_plain_fn(const StNode& n) {
  return syn::is(n, GoNodeKind::FnDecl) && !syn::child(n, GoNodeKind::MethodReceiver);
}

// The node after which the new methods go: the type's last method; else, when the file ends with
// a plain function, the node before it; else the last node of the file.
std::optional<StNode> insertion_point(const StNode& root, const std::string& ty_name) {
  // With `type T` followed by `func main`, and no method of T, the anchor is the type, so the
  // stubs land before main. With a method of T between the two, the anchor is that method.
  std::vector<StNode> decls;
  for (const StNode& c : root.children())
    if (is_decl_node(c)) decls.push_back(c);
  if (decls.empty()) return std::nullopt;
  // Searching from the end finds the last method. A plain function has no receiver base, and an
  // empty optional never equals a name.
  for (auto it = decls.rbegin(); it != decls.rend(); ++it)
    if (syn::is(*it, GoNodeKind::FnDecl) && recv_base(*it) == ty_name) return *it;
  // The size check guards the index: a lone function has no node before it and becomes the anchor
  // itself.
  if (decls.size() >= 2 && is_plain_fn(decls.back())) return decls[decls.size() - 2];
  return decls.back();
}

}  // namespace

// Works in two passes. The first gathers the text of every stub, because the one receiver name
// they share must avoid the parameter and result names of them all. The second parses each stub
// into a node and inserts it into an editable copy of the file, next to the planned imports.
MethodStubs insert_method_stubs(const MethodStubsInput& in) {
  const go_ty::TyTable& t = in.table;
  const go_ty::PackQualifier q = in.plan.qualifier();

  std::vector<StubText> stubs;
  // Type parameters are in scope in the receiver's method, so their names are reserved from the
  // start.
  absl::flat_hash_set<std::string> taken(in.ty_params.begin(), in.ty_params.end());
  for (const IntfcMethod& m : in.methods) {
    // Only methods declared on the type itself are left out; one that comes from an embedded type
    // is written and marked as promoted.
    if (in.declared.contains(m.name)) continue;
    const go_ty::TyData d = t.data_of(m.ty);
    if (d.kind() != go_ty::TyKind::Func) continue;
    const go_ty::Sign& sign = t.sign(d.as<go_ty::TyData::Func>().sign);
    // The declaration's names; a declaration that cannot be read leaves the generated ones.
    std::vector<std::optional<std::string>> pnames, rnames;
    // The signature's first parameter list holds the parameters and the second the results.
    // Without a second list `rnames` stays empty and the results are written as types alone.
    if (auto found = go_proj::find::find_target(in.snap, m.decl)) {
      if (auto fs = syn::child(found->decl.node, GoNodeKind::FuncSign)) {
        if (auto pl = syn::child(*fs, GoNodeKind::ParamList, 0)) pnames = param_names(*pl);
        if (auto rl = syn::child(*fs, GoNodeKind::ParamList, 1)) rnames = param_names(*rl);
      }
    }
    StubText s{&m, entries(t, q, t.ty_list(sign.params), pnames),
               entries(t, q, t.ty_list(sign.results), rnames), in.available.contains(m.name)};
    // The generated names are settled here and not left to join_params, so that `taken` knows them
    // too. Suppose the receiver's base is `p`, one stub has a parameter `p` and another has two
    // unnamed ones: `p`, `p0` and `p1` are taken, and the receiver becomes `p2`.
    for (std::size_t i = 0; i < s.params.size(); ++i) {
      if (!s.params[i].name) s.params[i].name = "p" + std::to_string(i);
      taken.insert(*s.params[i].name);
    }
    for (const Entry& r : s.results)
      if (r.name) taken.insert(*r.name);
    stubs.push_back(std::move(s));
  }

  const std::string recv = receiver_name(in.ty_name, taken);
  std::string recv_ty = in.ty_name;
  // A generic type's receiver must list its type parameters: `Cache` with K and V becomes
  // `Cache[K, V]`, names only, without constraints.
  if (!in.ty_params.empty()) {
    recv_ty += "[";
    for (std::size_t i = 0; i < in.ty_params.size(); ++i)
      recv_ty += (i ? ", " : "") + in.ty_params[i];
    recv_ty += "]";
  }

  go_code_cmd::EditCopy copy(in.file, in.url);
  const StNode& root = copy.root();
  std::vector<StNode> reprint;
  // The imports go in before insertion_point looks at the file, so a new import declaration counts
  // when the anchor is picked. The nodes to be printed again are collected in `reprint`.
  go_code_cmds::add_planned_imports(root, in.plan.new_imports, reprint);

  const core::StModel& model = root.model();
  std::vector<StNode> made;
  MethodStubs out;
  for (const StubText& s : stubs) {
    const std::string todo =
        s.promoted ? "Remove or impl (available through emb type)" : "Implement";
    // A type Server with receiver `s` and a method Close returning error gives `func (s *Server)
    // Close() error {`, or `(s Server)` for a value receiver. A call of panic is a terminating
    // statement in Go, so the body compiles whatever results the method has.
    const std::string text = "func (" + recv + (in.ptr_recv ? " *" : " ") + recv_ty + ") " +
                             s.m->name + "(" + join_params(s.params) + ") " +
                             results_part(s.results) + "{\n\tpanic(\"TODO: " + todo + "\")\n}";
    // A stub that does not parse is logged and skipped, and the others are still written. Since
    // `written` names just the parsed ones, the caller can tell when nothing was made.
    auto fn = go_lang::factory::mk_decl(model, text);
    if (!fn) {
      impl_log()->warn("impl_intfc: stub of {} does not parse: {}", s.m->name, fn.error().message);
      continue;
    }
    made.push_back(fn->node());
    out.written.push_back(s.m->name);
  }

  if (!made.empty()) {
    std::optional<StNode> after = insertion_point(root, in.ty_name);
    for (const StNode& fn : made) {
      // A blank line separates each stub from what precedes it. In a file without any declaration
      // the first stub has no anchor, so a single newline is appended to the root instead.
      StNode ws = model.new_token(go_lang::raw(GoTokenKind::Ws), after ? "\n\n" : "\n");
      if (after)
        after->insert_after(ws);
      else
        root.append_child(ws);
      // The white space is already in the tree at this point, so the function can be placed after
      // it. Moving `after` to the new function keeps the stubs in the order of `made`; a fixed
      // anchor would reverse them.
      ws.insert_after(fn);
      after = fn;
      reprint.push_back(ws);
      reprint.push_back(fn);
    }
  }
  if (!reprint.empty()) copy.reprint(reprint);

  std::vector<go_code_cmd::EditorBasedChange> ops;
  if (!made.empty()) {
    // The editor is to land on the first stub's panic statement, selected so that typing replaces
    // it.
    std::optional<StNode> first_stmt;
    if (auto body = syn::child(made.front(), GoNodeKind::BlockStmt))
      for (const StNode& c : body->children())
        if (syn::is_stmt(c)) {
          first_stmt = c;
          break;
        }
    if (first_stmt) {
      // Offsets are read after the reprint, as printing can change the layout. If the statement
      // starts at 120 and the last stub ends at 200, the revealed range is {120, 80}: a start and
      // a length, not an end.
      const std::uint32_t start = copy.offset_of(*first_stmt);
      const std::uint32_t end = copy.offset_of(made.back()) + made.back().len();
      ops.push_back(go_code_cmd::Reveal{{start, end - start}});
      ops.push_back(go_code_cmd::SetSelection{{start, first_stmt->len()}});
    }
  }
  out.result = copy.finish(std::move(ops));
  return out;
}

// ---- the job ----

namespace {

// The type spec named `name` among the file's top-level type declarations.
std::optional<RawNode> top_level_ty_spec(const RawNode& root, std::string_view name) {
  // Aliases are found too, so that the caller can refuse them with a reason of their own. Types
  // declared inside functions are not reached, and the first spec of the name wins.
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::TyDecl)) continue;
    for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, GoNodeKind::TyDefSpec) && !syn::is(*spec, GoNodeKind::TyAliasSpec))
        continue;
      if (id_text(*spec) == name) return spec;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ty_param_names(const go_ty::TyTable& t,
                                        std::optional<go_ty::GenericId> g) {
  std::vector<std::string> out;
  // No generic declaration gives an empty list, which makes the receiver a bare type name.
  if (!g) return out;
  for (go_ty::ParamId p : t.param_list(t.generic(*g).tparams))
    out.emplace_back(t.str(t.param(p).name));
  return out;
}

// The package that declares a method reached through a method set; `fallback` when the receiver
// is no named type.
std::string method_pack(const go_ty::OwnedDeclRef::Method& m, const std::string& fallback) {
  if (const auto* qn = std::get_if<go_ty::OwnedTyTarget::QName>(&m.recv_ty.v)) return qn->pid.path;
  return fallback;
}

// Whether an interface has type terms (`~int`, a union, any element that is no interface): such
// an interface only constrains type parameters, and no type implements it.
bool has_type_terms(go_ty::TyCtx& cx, go_ty::TyId intfc, int depth = 0) {
  // Code in the middle of an edit can hold interfaces that embed each other; the limit ends such a
  // walk and counts that branch as having no terms.
  if (depth > 64) return false;
  const go_ty::TyData d = cx.table.data_of(go_ty::underlying_ty(cx, intfc));
  if (d.kind() != go_ty::TyKind::Intfc) return true;
  // A copy: the walk below interns types, which may move the table's lists.
  const auto list = cx.table.ty_list(d.as<go_ty::TyData::Intfc>().embedded);
  const std::vector<go_ty::TyId> embedded(list.begin(), list.end());
  for (go_ty::TyId e : embedded)
    if (has_type_terms(cx, e, depth + 1)) return true;
  return false;
}

}  // namespace

// Sends nothing itself: each early return carries the message to show, and a change is present
// only on the last one. The checks on the interface and the type come before any text is made, so
// a refusal leaves no half-finished edit.
ImplIntfcOutcome compute_impl_intfc(const GoProjSnapshot& snap, const handlers::DocCtx& doc,
                                    const std::string& ty_name, const ImplIntfcChoice& choice) {
  if (ty_name.empty() || ty_name == "_") return refused("the type has no name");
  const RawNode root = doc.file.ast();
  std::optional<RawNode> spec = top_level_ty_spec(root, ty_name);
  if (!spec) return refused("can't find the type " + ty_name);
  if (syn::is(*spec, GoNodeKind::TyAliasSpec))
    return refused(ty_name + " is an alias; methods belong to a defined type");

  const go_code_cmd::CmdCtx ctx{snap, doc.pack, doc.file, {}};
  auto cx = go_code_cmds::checker_around(ctx, *spec);
  if (!cx) return refused("the package of " + ty_name + " can't be checked");
  go_ty::TyTable& table = cx->table;
  const GoPackId& pid = doc.pack.pid();

  // The interface: a non-generic interface type whose methods this package can declare.
  const GoPackKind ikind = choice.path == pid.path ? pid.kind : GoPackKind::Prod;
  // The choice holds a path but no package kind. The document's own path takes the document's kind
  // and any other path takes Prod; schedule_impl_intfc activates the package by the same rule, and
  // the two must agree or the package looked up here may not be the one activated.
  const go_ty::TyId ity = table.mk_ty(go_ty::TyData::Named{choice.path, ikind, choice.name});
  const std::string iname = choice.name;
  auto igen = go_ty::generic_decl_of_named(*cx, ity);
  if (!igen) return refused("can't find " + iname + " in " + choice.path);
  // The choice has no type arguments, so there is nothing to instantiate a generic interface with.
  if (!table.param_list(table.generic(*igen).tparams).empty())
    return refused(iname + " is generic");
  if (table.data_of(go_ty::underlying_ty(*cx, ity)).kind() != go_ty::TyKind::Intfc)
    return refused(iname + " is not an interface");
  if (has_type_terms(*cx, ity)) return refused(iname + " only constrains type parameters");
  std::vector<IntfcMethod> methods;
  absl::flat_hash_set<std::string> seen;
  for (const go_ty::TyMember& m : go_ty::method_set_of(*cx, ity)) {
    const auto* md = m.decl.get_if<go_ty::OwnedDeclRef::Method>();
    // Embedded interfaces may bring in the same method more than once; the first is kept, as a
    // second stub of that name would not compile.
    if (!md || !seen.insert(md->name).second) continue;
    // In Go, unexported names of different packages are different names. A `seal()` declared in
    // this package would not satisfy an interface whose `seal()` belongs to another one, so a stub
    // would be of no use.
    if (go_proj::find::is_unexported_name(md->name) && method_pack(*md, choice.path) != pid.path)
      return refused(iname + " has the unexported method " + md->name + " of another package");
    if (table.data_of(m.ty).kind() != go_ty::TyKind::Func) continue;
    methods.push_back({md->name, m.ty, m.decl});
  }

  // The type: one that can carry methods.
  const go_ty::TyId tty = table.mk_ty(go_ty::TyData::Named{pid.path, pid.kind, ty_name});
  const go_ty::TyData under = table.data_of(go_ty::underlying_ty(*cx, tty));
  // The lens leaves out only interfaces written as such. A type defined from another interface, as
  // in `type B A`, gets this far and is caught by its underlying type.
  if (under.kind() == go_ty::TyKind::Intfc) return refused(ty_name + " is an interface");
  if (under.kind() == go_ty::TyKind::Ptr)
    return refused(ty_name + " is a pointer type and can't have methods");
  const std::vector<std::string> tparams =
      ty_param_names(table, go_ty::generic_decl_of_named(*cx, tty));

  // Its methods: those declared on it (with their receivers) and all that *T has.
  absl::flat_hash_set<std::string> declared;
  absl::flat_hash_set<std::string> available;
  bool any_ptr = false;
  // The package's stub and the method set below both feed `declared`, so a method known to either
  // source is not written a second time.
  if (auto own = snap.stub_provider().get_stub(pid)) {
    for (const go_ty::StubMethodView& m : own->methods_of_ty(ty_name)) {
      declared.insert(std::string(m.name));
      any_ptr = any_ptr || m.ptr;
    }
  }
  // The method set of *T holds the methods with value and with pointer receivers as well as the
  // promoted ones. With `type T struct{ Base }` and a Close on Base, Close becomes available but
  // not declared, because its receiver is not T.
  for (const go_ty::TyMember& m : go_ty::method_set_of(*cx, table.mk_ty(go_ty::TyData::Ptr{tty}))) {
    const auto* md = m.decl.get_if<go_ty::OwnedDeclRef::Method>();
    if (!md) continue;
    available.insert(md->name);
    const auto* qn = std::get_if<go_ty::OwnedTyTarget::QName>(&md->recv_ty.v);
    if (qn && qn->pid.path == pid.path && qn->name == ty_name) {
      declared.insert(md->name);
      any_ptr = any_ptr || md->ptr;
    }
  }
  // Pointer receivers unless the type's own methods all take values.
  const bool ptr_recv = declared.empty() || any_ptr;

  // These pointers refer into `methods`, which is moved into the stubs' input further down, so
  // they must not be used after that.
  std::vector<const IntfcMethod*> missing;
  for (const IntfcMethod& m : methods)
    if (!declared.contains(m.name)) missing.push_back(&m);
  // Promoted methods count as missing: a type that satisfies the interface purely by embedding
  // still gets stubs. Finding nothing to write is reported as information, not as an error.
  if (missing.empty())
    return ImplIntfcOutcome{
        std::nullopt, 3,
        "Nothing to implement: " + ty_name + " already has every method of " + iname};

  // A method may not share its name with a field of the struct.
  if (under.kind() == go_ty::TyKind::Struct) {
    for (go_ty::FieldId f : table.field_list(under.as<go_ty::TyData::Struct>().fields)) {
      const std::string_view fname = table.field_of(f).name;
      for (const IntfcMethod* m : missing)
        if (m->name == fname)
          return refused(ty_name + " has a field " + m->name + ", so it can't have the method");
    }
  }

  // Every type must be writable in the document; then the imports they need are planned.
  const auto stubs = snap.stub_provider();
  const std::vector<go_ty::OwnedDeclRef> visible =
      go_code_mods::collect_scope_names(stubs, doc.pack, doc.file);
  absl::flat_hash_set<std::string> paths;
  for (const IntfcMethod* m : missing) {
    if (!go_code_cmds::ty_writable_at(table, m->ty, pid.path, visible))
      return refused("the types of " + m->name + " can't be written in this file");
    // Gathers the packages that the missing methods' types mention; methods the type already
    // declares add no imports.
    go_ty::collect_ty_packs(table, m->ty, paths);
  }
  // A package can't import itself.
  paths.erase(pid.path);
  // The same plan later supplies both the qualifiers in the stubs' types and the import
  // declarations, which keeps the two in step.
  const go_code_mods::ImportChanges plan = go_code_mods::plan_pack_imports(
      snap, pid, visible, std::vector<std::string>(paths.begin(), paths.end()));
  if (!plan.ok()) return refused(plan.refused.front().message);

  MethodStubsInput in{snap,
                      doc.file,
                      doc.url,
                      table,
                      plan,
                      ty_name,
                      tparams,
                      std::move(methods),
                      std::move(declared),
                      std::move(available),
                      ptr_recv};
  MethodStubs stubs_out = insert_method_stubs(in);
  if (stubs_out.written.empty()) return refused("no method of " + iname + " could be written");
  // Which of T and *T has the interface's method set now.
  const std::string qualified = choice.path == pid.path
                                    ? iname
                                    : choice.path.substr(choice.path.rfind('/') + 1) + "." + iname;
  // In `qualified`, `net/http` with Handler gives `http.Handler`. For a path without a slash rfind
  // returns npos, and adding 1 wraps to 0, so `io` is kept whole. The message separates T from *T
  // because methods with pointer receivers belong to the method set of *T alone, while those with
  // value receivers belong to both.
  std::string said = ptr_recv
                         ? "*" + ty_name + " now implements " + qualified + "; " + ty_name +
                               " does not, as the methods take pointer receivers"
                         : ty_name + " now implements " + qualified + ", and so does *" + ty_name;
  return ImplIntfcOutcome{std::move(stubs_out.result), 3, std::move(said)};
}

// Fits deliver_change to the job's delivery type: the value of a success is dropped and the error
// is passed on.
DeliverChange editor_delivery() {
  return [](const lsp::Client& client, const GoProjSnapshot& snap, const handlers::DocCtx& doc,
            go_code_cmd::CodeCmdResult r) -> std::expected<void, lsp::LspError> {
    auto sent = deliver_change(client, snap, doc, std::move(r));
    if (!sent) return std::unexpected(std::move(sent.error()));
    return {};
  };
}

// Runs on the request pool with a job that owns its data. Failures of the computation become a
// refusal here, while an exception thrown during delivery or messaging passes to the handler
// around the job in schedule_impl_intfc.
void apply_impl_intfc(ImplIntfcJob job) {
  log::Span span(impl_log(), "apply_impl_intfc");
  ImplIntfcOutcome out;
  {
    // A broken invariant while computing is this use's failure only: the user is told.
    core::ContainScope contained;
    try {
      out = compute_impl_intfc(job.snap, job.doc, job.ty_name, job.choice);
    } catch (const std::exception& e) {
      impl_log()->error("impl_intfc: computing the stubs failed: {}", e.what());
      out = refused(std::string("internal failure: ") + e.what());
    }
  }
  if (out.change) {
    // A job without a delivery function drops the change and shows nothing.
    if (job.deliver) {
      auto sent = job.deliver(job.client, job.snap, job.doc, std::move(*out.change));
      if (!sent) {
        // The command has answered long ago: the user learns here why nothing changed. A
        // refusal (the editor did not take it) is routine.
        impl_log()->log(lsp::is_refusal(sent.error()) ? log::Level::info : log::Level::warn,
                        "impl_intfc: the change was not applied: {}", sent.error().message);
        show_message(job.client, 1, "Can't implement interface: " + sent.error().message);
      } else if (!out.message.empty()) {
        // Shown after the delivery succeeded, so the user is not told of a change that was turned
        // down.
        show_message(job.client, out.message_type, out.message);
      }
    }
  } else {
    impl_log()->info("impl_intfc: {}", out.message);
    show_message(job.client, out.message_type, out.message);
  }
  // Reached after a refusal as well as after a success. The event carries the role of the
  // interface's package, not its path or the names involved.
  auto data = job.snap.packs.get(GoPackId{job.choice.path, GoPackKind::Prod});
  const ModRole role = data ? data->role : ModRole::IndirectDep;
  lsp::send_telemetry_event(
      job.client,
      {"feature.impl-intfc", lsp::Json{{"packRole", std::string(go_tools::mod_role_name(role))}}});
}

// ---- the state-thread step ----

void schedule_impl_intfc(ImplIntfcTask task, ImplIntfcHost& host) {
  // The snapshot, the document versions and the context must belong together, so all three are
  // taken here in one step. The heavy work is left to the submitted job, which keeps this thread
  // free.
  log::Span span(impl_log(), "schedule_impl_intfc");
  GoProjSnapshot snap = host.impl_snapshot();
  lang_server::DocsSnapshot versions = host.impl_docs();
  std::optional<handlers::DocCtx> doc = handlers::get_doc_ctx(snap, versions, task.url);
  if (!doc) return show_message(task.client, 1, std::string(kGoneMessage));
  const GoPackId& own = doc->pack.pid();
  const GoPackId ipid{task.choice.path, task.choice.path == own.path ? own.kind : GoPackKind::Prod};
  auto data = snap.packs.get(ipid);
  // A package can be known to the snapshot without being active, so both cases lead to activation.
  if (!data || !data->active) {
    // The stubs need the interface's package loaded: activate it, then read the project again.
    impl_log()->info("impl_intfc: activating the package {}", ipid.path);
    // Everything read before the activation is replaced afterwards: the old snapshot does not show
    // the package as active, and a context made from it would not match the new one.
    host.activate_and_sync(ipid);
    snap = host.impl_snapshot();
    versions = host.impl_docs();
    doc = handlers::get_doc_ctx(snap, versions, task.url);
    if (!doc) return show_message(task.client, 1, std::string(kGoneMessage));
  }
  // The stubs are sent only while the editor's text is still the one they were computed from.
  doc->edit_base = std::make_shared<const lang_server::EditBase>(
      lang_server::EditBase{std::move(versions), host.impl_live_versions()});
  // The job takes over the snapshot and the context and fetches its delivery function now, so it
  // need not come back to the host from the pool.
  ImplIntfcJob job{task.client,     std::move(task.ty_name), std::move(task.choice),
                   std::move(snap), std::move(*doc),         host.change_delivery()};
  // The lambda is mutable because it moves the job out; it can run only once.
  const bool queued = host.submit_impl_job([job = std::move(job)]() mutable {
    core::ContainScope contained;
    try {
      apply_impl_intfc(std::move(job));
    } catch (const std::exception& e) {
      // Sending to the editor failed; nothing else is left to do.
      impl_log()->error("impl_intfc: the job failed: {}", e.what());
    }
  });
  // With the pool closed the job is dropped and the log is the only trace.
  if (!queued) impl_log()->warn("impl_intfc: the request pool is closed");
}

// Asks which interface to implement and hands the rest to the state thread. The null answer means
// that the dialogue is over, not that the stubs were written.
CmdAnswer impl_intfc_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                         const handlers::DocCtx& doc, const lang_server::MtHandle& mt,
                         const std::string& ty_name) {
  log::Span span(impl_log(), "impl_intfc_cmd");
  const std::vector<IntfcCandidate> candidates = intfc_candidates(snap, doc.pack.pid());
  // Sent before the chooser opens, so dismissed dialogues are counted as well.
  lsp::send_telemetry_event(client, {"log.impl-intfc.chooser", std::nullopt});
  ChooserPick<ImplIntfcChoice> pick =
      choose(client, impl_intfc_chooser(candidates), std::string(kImplIntfcTitle));
  // The outer level of `pick` is a failed exchange, which becomes the command's error; the inner
  // one is empty when nothing was chosen.
  if (!pick) {
    impl_log()->warn("impl_intfc: {}", pick.error().message);
    return std::unexpected(pick.error());
  }
  // Dismissed (also an error or null answer of the editor): nothing happens.
  if (!*pick) return {};
  std::optional<ImplIntfcChoice> choice = std::move(*pick);
  // The server may have stopped while the chooser was open, and then no task should be sent.
  if (mt.stopped()) return {};
  // The task carries the document's URL and not its context, as the text may have changed during
  // the dialogue; schedule_impl_intfc looks the document up afresh.
  ImplIntfcTask task{client, std::move(*choice), ty_name, doc.url};
  mt.send_task([task = std::move(task)](lang_server::ServerState& s) mutable {
    // The task receives the general server state, so a state that does not implement the host
    // interface is logged and left alone.
    auto* host = dynamic_cast<ImplIntfcHost*>(&s);
    if (!host) {
      impl_log()->warn("impl_intfc: the server state can't implement interfaces");
      return;
    }
    schedule_impl_intfc(std::move(task), *host);
  });
  return {};
}

}  // namespace qelvish::go_ls::lenses::overlays
