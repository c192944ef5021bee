/*
 * Moves one Go file into another package in two stages: everything is decided on the unchanged
 * shared tree, then carried out on an editable copy. The first stage checks the file's
 * declarations, gathers the package members it uses, refuses what could not compile, and plans
 * imports and renames. The second applies the renames, rewrites qualifiers, sets the package
 * clause and rebuilds the import block. The list of uses ties the stages together: each entry
 * keeps the original target beside the package to import after the move, and the refusal pass may
 * still correct that package, so it has to run before the plan.
 */
#include "go/code_mods/adapt_file.hpp"
#include "core/core/base/algo.hpp"

#include <map>
#include <set>

#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/move_checks.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_code_mods {

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

namespace {

using go_lang::is_node;

std::string file_name(const go_lang::GoFile& f) {
  return f.url().last_segment();
}

// The names declared at package level in the destination once the files have moved: its own
// declarations and the moved ones. Only the names count (the planner avoids them as qualifiers,
// the rename pass as fresh names).
std::vector<Def> dest_defs(const FileMoveCtx& cx, const go_ty::StubProvider& stubs,
                           const GoPackId& target) {
  // A destination that has no stub yet contributes nothing, which leaves the moved names alone.
  // Blank and empty names are dropped because they can't clash with anything.
  std::vector<Def> out;
  const go_ty::BasicPackId<std::string> pid{target.path, target.kind};
  auto add = [&](std::string_view name) {
    if (!name.empty() && name != "_") out.push_back(Def::Func{pid, std::string(name)});
  };
  if (auto stub = stubs.get_stub(target)) {
    for (const go_ty::TyEntry& e : stub->tys()) add(e.name);
    for (const go_ty::TyEntry& e : stub->aliases()) add(e.name);
    for (const go_ty::VarConstEntry& e : stub->vars_consts()) add(e.name);
    for (const go_ty::FuncEntry& e : stub->funcs()) add(e.name);
  }
  std::vector<std::string> moved;
  for (const ExtRefTarget& t : cx.moved)
    if (t.kind != K::Field && t.kind != K::Method) moved.push_back(t.name);
  // The set is ordered by whole targets, not by name; sorting makes the result depend on the names
  // only.
  std::sort(moved.begin(), moved.end());
  for (const std::string& n : moved) add(n);
  return out;
}

// Import path -> the name an import spec of the file writes for it ("." for a dot import);
// a later spec replaces an earlier one.
std::map<std::string, std::string> explicit_names(const go_lang::GoFile& file) {
  std::map<std::string, std::string> out;
  const core::RawNode root = file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!d->kind().is_composite(go_lang::raw(GoNodeKind::ImportDecl))) continue;
    for (const core::RawNode& n : d->descendants()) {
      auto spec = go_lang::ImportSpec<core::RawNode>::cast(n);
      if (!spec) continue;
      auto path = spec->path();
      if (!path) continue;
      // The dot is looked for first, as it is a token of its own and not an alias. A spec with
      // neither adds no entry, while `_` is stored like any alias and has to be filtered by the
      // reader of the map.
      if (go_lang::child_token(n, GoTokenKind::Dot))
        out.insert_or_assign(*path, ".");
      else if (auto name = spec->alias_text())
        out.insert_or_assign(*path, *name);
    }
  }
  return out;
}

// The file's uses that would not compile after the move, as an error; none when all can.
std::optional<core::Error> refused_use(const FileMoveCtx& cx, const go_ty::StubProvider& stubs,
                                       const go_lang::GoFile& file, const GoPackId& target,
                                       std::vector<FileUse>& uses) {
  // Besides refusing, this loop rewrites import_pid: a test-variant id becomes the production id,
  // since that is the package an import path reaches. The import plan and the qualifier lookup in
  // adapt_file both work from the corrected id.
  for (FileUse& fu : uses) {
    const GoPackId& pid = fu.import_pid;
    if (pid.path == "builtin" || same_go_pack(pid, target)) continue;
    const std::string& name = fu.use.target.name;
    const std::string prefix = "move_files: " + file_name(file) + " uses " + name + " of ";
    if (pid.kind == GoPackKind::TestPack)
      return core::Error(prefix + "the external test package of " + pid.path +
                         ", which another package can't import");
    if (pid.kind == GoPackKind::Test) {
      // A member of the production package is reached by importing it; one that only test
      // files declare is out of reach.
      const GoPackId prod{pid.path, GoPackKind::Prod};
      auto stub = stubs.get_stub(prod);
      const bool in_prod = stub && (stub->lookup_ty(name) || stub->lookup_alias(name) ||
                                    stub->lookup_var_const(name) || stub->lookup_func(name));
      // file_uses gives the target path to declarations that move along, so a name under that path
      // is let through even when the production stub, which shows the state before the move, lacks
      // it.
      const bool moves_too = pid.path == cx.target_path;
      if (!in_prod && !moves_too)
        return core::Error(prefix + pid.path + ", declared in a test file that stays");
      fu.import_pid = prod;
    }
    // Reached only for members outside the target package, where a lower-case name is out of reach
    // however it is qualified.
    if (go_proj::find::is_unexported_name(name))
      return core::Error(prefix + pid.path + ", which is unexported and stays in its package");
  }
  return std::nullopt;
}

// An unexported field or method of a type that stays in another package, used by the file.
std::optional<core::Error> refused_member(const FileMoveCtx& cx,
                                          const go_ty::ResolveResult<core::SharedLayer>& res,
                                          const go_lang::GoFile& file, const GoPackId& target) {
  // Depth-first walk with an explicit stack. Children are pushed in source order and popped from
  // the end, so when several members would be refused, the error names the last one in the file.
  std::vector<core::RawNode> stack{file.ast()};
  while (!stack.empty()) {
    const core::RawNode n = std::move(stack.back());
    stack.pop_back();
    if (!n.is_token()) {
      for (auto c = n.first_child(); c; c = c->next_sibling()) stack.push_back(*c);
      continue;
    }
    auto d = res.decl_ref_of_node(core::RawRef(n));
    if (!d) continue;
    auto m = pack_member_of_def(*d);
    if (!m || (m->kind != K::Field && m->kind != K::Method)) continue;
    if (!go_proj::find::is_unexported_name(m->name) || same_go_pack(m->pid, target)) continue;
    // Asks whether the type that owns the member moves too; if it does, its unexported fields and
    // methods stay in reach.
    if (cx.moved.contains(ExtRefTarget{K::Ty, m->pid, m->ty_name, "", false})) continue;
    return core::Error("move_files: " + file_name(file) + " uses " + m->ty_name + "." + m->name +
                       " of " + m->pid.path + ", which is unexported and stays in its package");
  }
  return std::nullopt;
}

}  // namespace

// The stub lookup also gets the destination packages, so a package that the move is about to
// create has a name here as well.
std::optional<std::string> move_pack_name(const FileMoveCtx& cx, const GoPackId& pid) {
  if (auto stub = move_files_stub(cx.snap, cx.target_packs, pid))
    return std::string(stub->pack_name());
  return std::nullopt;
}

std::vector<FileUse> file_uses(const FileMoveCtx& cx, const std::vector<PackUse>& uses) {
  std::vector<FileUse> out;
  for (const PackUse& use : uses) {
    if (use.target.kind == K::Field || use.target.kind == K::Method) continue;
    GoPackId pid = use.target.pid;
    // Only the path changes and the kind stays: a declaration from a test file is still marked as
    // such, which refused_use needs. The use itself keeps its old target, so adapt_file can still
    // tell what came from the old package.
    if (cx.moved.contains(use.target)) pid = GoPackId{cx.target_path, pid.kind};
    out.push_back(FileUse{use, std::move(pid)});
  }
  return out;
}

std::expected<go_lang::StGoFile, core::Error> adapt_file(const FileMoveCtx& cx,
                                                         const go_lang::GoPack& old_pack,
                                                         const go_lang::GoFile& file,
                                                         const go_lang::StGoPack& target) {
  const go_proj::ProjStubProvider stubs = cx.snap.stub_provider();
  const GoPackId& tpid = target.pid();
  // Declared outside the block because the uses outlive the checker, which is needed only until
  // they are collected and the members are checked.
  std::vector<FileUse> uses;
  {
    // Checked, not only resolved: the checker tells fields and methods from other names.
    auto checker =
        go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(old_pack, stubs, false);
    const core::RawNode root = file.ast();
    // Only this file's declarations are checked in full, on demand. The resolution is filled by
    // these calls, so it must not be read before the loop is done.
    for (auto c = root.first_child(); c; c = c->next_sibling())
      if (go_lang::Decl<core::RawNode>::can_cast(*c))
        checker->check_decl_on_demand(core::RawRef(*c));
    uses = file_uses(cx, pack_uses_in(checker->resolution, {root}));
    if (auto err = refused_member(cx, checker->resolution, file, tpid))
      return std::unexpected(*err);
  }
  if (auto err = refused_use(cx, stubs, file, tpid, uses)) return std::unexpected(*err);
  // Types the file leaves behind in its old package.
  for (const FileUse& fu : uses) {
    // Keeps the uses that name the old package and will not be in the target after the move, which
    // are the declarations left behind.
    if (!same_go_pack(fu.use.target.pid, old_pack.pid()) || same_go_pack(fu.import_pid, tpid))
      continue;
    auto name = go_lang::child_token(fu.use.node, GoTokenKind::Id);
    if (!name) continue;
    if (auto why = cross_pack_type_use(cx.snap, fu.use.target, *name))
      return std::unexpected(core::Error("move_files: " + *why + " and " + file_name(file) +
                                         " uses it from another package after the move"));
  }

  // The plan: one candidate per package the uses name, in the order of first use.
  const std::map<std::string, std::string> written = explicit_names(file);
  std::vector<ImportCandidate> cands;
  std::set<GoPackId> seen;
  for (const FileUse& fu : uses) {
    const GoPackId& pid = fu.import_pid;
    // The set keeps the first use of each package. As refused_use has turned test ids into
    // production ids, one import path can't enter twice under two kinds.
    if (pid.path == "builtin" || same_go_pack(pid, tpid) || !seen.insert(pid).second) continue;
    // A name the file already writes is kept, the dot included, and marked explicit. `_` gives no
    // way to refer to the package, so such a path gets its name from the package instead.
    if (auto it = written.find(pid.path); it != written.end() && it->second != "_") {
      cands.push_back(ImportCandidate{pid.path, it->second, true});
      continue;
    }
    std::optional<std::string> name = move_pack_name(cx, pid);
    // Falls back to the last path element: `a/b/c` gives c. Without a slash rfind returns npos,
    // npos + 1 wraps to 0, and the whole path is taken.
    if (!name) name = pid.path.substr(pid.path.rfind('/') + 1);
    cands.push_back(ImportCandidate{pid.path, std::move(*name), false});
  }
  const std::vector<Def> defs = dest_defs(cx, stubs, tpid);
  ImportChanges plan = calc_import_changes(tpid, defs, cands);
  std::stable_sort(plan.new_imports.begin(), plan.new_imports.end(),
                   [](const NewImport& a, const NewImport& b) { return a.path < b.path; });

  // Computed on the old tree with the finished plan, so that fresh names can take account of the
  // qualifiers about to be written.
  const RenameMap renames = collect_file_var_renames(stubs, old_pack, file, defs, uses, plan);

  // From here on only the copy is edited. The renames and use_counterpart address it with node ids
  // of the original, so the copy has to keep the same ids; adapt_frag, whose copy gets other ids,
  // goes through a CopyMap.
  go_lang::StGoFile copy = file.convert_to_st();
  const core::StNode root = copy.ast();
  const core::StModel& tree = root.model();
  apply_renames(tree, renames);

  for (const FileUse& fu : uses) {
    StPackUse st = use_counterpart(fu.use, tree, fu.use.node.id());
    // No use is skipped here, not even those of builtin or the target package, which gave no
    // candidate; the plan must therefore hold a name for them too, or this is fatal.
    const std::string* q = planned_qualifier(plan, fu.import_pid);
    if (!q) core::fatal("adapt_file: can't get path var for " + fu.import_pid.to_string());
    // Members reached through a dot import are written bare.
    set_pack(st, *q == "." ? std::string_view() : std::string_view(*q), tpid);
  }

  // The package clause: renamed, or written first when the file has none.
  std::optional<core::StNode> first_decl;
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (go_lang::Decl<core::StNode>::can_cast(*d)) {
      first_decl = *d;
      break;
    }
  if (first_decl && is_node(*first_decl, GoNodeKind::PackDecl)) {
    if (auto name = go_lang::child_token(*first_decl, GoTokenKind::Id))
      name->set_token_text(target.name());
  } else if (auto clause = go_lang::factory::mk_decl(tree, "package " + target.name())) {
    // With no declaration in the file first_decl is empty, and the clause is inserted without an
    // anchor.
    go_lang::ScList::of_root(root).insert_before(first_decl,
                                                 go_lang::CommentedNode::collect(clause->node()),
                                                 go_lang::elem_kind<go_lang::Decl>);
  }

  // The imports: blank imports and imports of packages the project does not know stay; the
  // plan re-adds every other import the code still needs.
  std::vector<NewImport> kept;
  // The import declarations are noted during the walk and removed after it, because the walk steps
  // on from the very node that would be removed.
  std::vector<core::StNode> taken;
  bool past_clause = false;
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!go_lang::Decl<core::StNode>::can_cast(*d)) continue;
    if (!past_clause && is_node(*d, GoNodeKind::PackDecl)) continue;
    past_clause = true;
    // The import block ends at the first other declaration; whatever follows is left alone.
    if (!is_node(*d, GoNodeKind::ImportDecl)) break;
    taken.push_back(*d);
    for (const core::StNode& n : d->descendants()) {
      auto spec = go_lang::ImportSpec<core::StNode>::cast(n);
      if (!spec) continue;
      auto path = spec->path();
      if (!path) continue;
      const bool dot = go_lang::child_token(n, GoTokenKind::Dot).has_value();
      std::optional<std::string> alias = dot ? std::optional<std::string>(".") : spec->alias_text();
      if (alias && *alias == "_") {
        // A blank import is kept for its side effects, except one of the target itself, since a
        // package can't import itself.
        if (*path != tpid.path) kept.push_back(NewImport{*path, alias});
        continue;
      }
      // A package with a production stub is dropped here, used or not: if the code needs it, the
      // plan already lists it. An unknown one, say `x "some/lib"`, is kept with its alias.
      if (*path == tpid.path || stubs.get_stub(GoPackId{*path, GoPackKind::Prod})) continue;
      kept.push_back(NewImport{*path, alias});
    }
  }
  for (const core::StNode& d : taken)
    if (auto decl = go_lang::Decl<core::StNode>::cast(d))
      go_lang::ScList::of_root(root).remove(*decl);
  // The planned imports come first and a kept one is added only if no equal entry exists. Only
  // new_imports is moved out of the plan, whose names were last read in the qualifier loop.
  std::vector<NewImport> imports = std::move(plan.new_imports);
  for (NewImport& k : kept)
    if (std::find(imports.begin(), imports.end(), k) == imports.end())
      imports.push_back(std::move(k));
  // Dot imports are written as plain specs and get their dot afterwards.
  std::vector<std::string> dotted;
  for (NewImport& i : imports)
    if (i.alias && *i.alias == ".") {
      dotted.push_back(i.path);
      i.alias.reset();
    }
  if (auto decl = add_imports(root, std::move(imports))) {
    for (const go_lang::ImportSpec<core::StNode>& spec : decl->specs()) {
      auto path = spec.path();
      // A spec that still has an alias is not one whose dot was taken off above.
      if (!path || spec.alias_text() ||
          std::find(dotted.begin(), dotted.end(), *path) == dotted.end())
        continue;
      auto lit = go_lang::child_token(spec.node(), GoTokenKind::StringLit);
      if (!lit) continue;
      // Both tokens go directly before the literal, the second after the first, so `"p"` becomes
      // `. "p"`. The path is then erased from the list, so it is marked once.
      lit->insert_before(tree.new_token(go_lang::raw(GoTokenKind::Dot), "."));
      lit->insert_before(tree.new_token(go_lang::raw(GoTokenKind::Ws), " "));
      std::erase(dotted, *path);
    }
    // Sorted into the standard order, as gofmt keeps it.
    std::vector<core::StNode> relayout{decl->node()};
    // Sorting gets the relayout list as well, so it comes before the formatting that reads the
    // list. Formatting comes last, when the dots are in place, and its failure fails the whole
    // adaptation.
    sort_import_specs(*decl, relayout);
    if (auto laid = go_fmt::format_node(root, relayout); !laid)
      return std::unexpected(core::Error("move_files: " + laid.error().message));
  }
  return copy;
}

}  // namespace qelvish::go_code_mods
