/*
 * Moves whole Go files to another package path, and rewrites import paths when package folders are
 * renamed. move_files first looks the files up in the snapshot and refuses moves that split a type
 * from its methods or clash with names at the destination. It then searches references, adapts the
 * moved files and edits the referring packages as copies, and finally checks the imports of the
 * resulting trees. The later checks depend on that order, because they read the edited copies held
 * in MoveFilesResult. The two functions ending in _texts turn copies into pairs of URL and new
 * text, leaving the snapshot as it was.
 */
#include "go/code_mods/move_files.hpp"

#include <map>
#include <set>

#include "core/core/base/algo.hpp"
#include "core/core/base/log.hpp"
#include "go/code_mods/adapt_file.hpp"
#include "go/code_mods/imports.hpp"
#include "go/code_mods/move_checks.hpp"
#include "go/fmt/format.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level_decl.hpp"
#include "go/proj/pack_data.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_code_mods {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

namespace {

constexpr std::string_view kTest = "_test";

// Every package-level declaration of a file, in order: types and aliases, each name of a
// variable or constant spec, functions, methods (filed under their receiver's base type).
std::vector<ExtRefTarget> file_decls(const go_proj::GoProjSnapshot& snap,
                                     const go_lang::GoPack& pack, const go_lang::GoFile& file) {
  std::vector<ExtRefTarget> out;
  const GoPackId& pid = pack.pid();
  // Loaded at the first method only, so a file without methods does not ask for a stub.
  std::shared_ptr<const go_ty::Stub> stub;
  const core::RawNode root = file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (syn::is(*d, GoNodeKind::TyDecl)) {
      for (auto spec = d->first_child(); spec; spec = spec->next_sibling())
        if (syn::is(*spec, GoNodeKind::TyAliasSpec) || syn::is(*spec, GoNodeKind::TyDefSpec))
          out.push_back(find::ext_ref_target_from_decl(pid, *spec));
    } else if (syn::is(*d, GoNodeKind::VarDecl)) {
      for (auto spec = d->first_child(); spec; spec = spec->next_sibling()) {
        if (!syn::is(*spec, GoNodeKind::VarSpec)) continue;
        auto ids = syn::child(*spec, GoNodeKind::IdList);
        if (!ids) continue;
        // The list also holds separators, so only identifier tokens count: `var a, b int` yields
        // the two targets a and b.
        for (auto id = ids->first_child(); id; id = id->next_sibling())
          if (syn::is_tok(*id, GoTokenKind::Id))
            out.push_back(ExtRefTarget{K::Var, pid, id->text_string(), "", false});
      }
    } else if (syn::is(*d, GoNodeKind::FnDecl)) {
      auto fn = find::ext_ref_target_from_fn_decl(pid, *d);
      if (!fn) continue;
      if (fn->kind == K::Method) {
        if (!stub) stub = snap.stub_provider().get_stub(pid);
        // The type name is moved out and then put back as the receiver's base type, so that
        // methods match their type by name in split_refusal. The pointer flag is kept if either
        // the declaration or the resolved receiver says pointer.
        auto [ty, ptr] = find::recv_base_of(stub.get(), std::move(fn->ty_name));
        fn->ty_name = std::move(ty);
        fn->ptr = fn->ptr || ptr;
      }
      out.push_back(std::move(*fn));
    }
  }
  // Blank declarations such as `var _ = f()` bind no name, so they can neither clash nor be
  // referenced. Dropping them here spares the callers that test.
  std::erase_if(out, [](const ExtRefTarget& t) { return t.name.empty() || t.name == "_"; });
  return out;
}

bool is_pack_level(K k) {
  // Fields and methods live in the scope of their type, so they take no part in clashes between
  // package-level names.
  return k != K::Field && k != K::Method;
}

// Whether the name may be declared more than once in a package (init) or is never named.
bool never_named(const ExtRefTarget& t) {
  return t.kind == K::Func && t.name == "init";
}

// The files of the Go package of `pid` (its Prod and Test packages, or its external test
// package), each once.
std::vector<std::pair<go_lang::GoPack, go_lang::GoFile>> group_files(
    const go_proj::GoProjSnapshot& snap, const std::string& path, bool test_pack) {
  std::vector<std::pair<go_lang::GoPack, go_lang::GoFile>> out;
  // A file may be listed by both the Prod and the Test package. Prod comes first in `kinds`, so
  // such a file is paired with its Prod package.
  std::set<std::string> seen;
  const std::vector<GoPackKind> kinds =
      test_pack ? std::vector<GoPackKind>{GoPackKind::TestPack}
                : std::vector<GoPackKind>{GoPackKind::Prod, GoPackKind::Test};
  for (GoPackKind k : kinds) {
    auto data = go_proj::snap_pack(snap, GoPackId{path, k});
    if (!data || !data->pack) continue;
    for (const go_lang::GoFile& f : data->pack->files())
      if (data->pack->counts(f) && seen.insert(std::string(f.url().as_str())).second)
        out.emplace_back(*data->pack, f);
  }
  return out;
}

std::string file_label(const url::Url& u) {
  return u.last_segment();
}

// A type and its methods must stay in one package.
std::optional<core::Error> split_refusal(const go_proj::GoProjSnapshot& snap,
                                         const std::vector<MovedFile>& files,
                                         const std::set<url::Url>& moved,
                                         std::string_view target_path) {
  // Source packages to inspect, as path and whether it is the external test package. Files already
  // at the target path are left out, since their types and methods do not change package.
  std::set<std::pair<std::string, bool>> groups;
  for (const MovedFile& m : files)
    if (m.pack.pid().path != target_path)
      groups.emplace(m.pack.pid().path, m.pack.pid().kind == GoPackKind::TestPack);
  for (const auto& [path, test_pack] : groups) {
    // Type name -> (declared in a moved file, file name).
    std::map<std::string, std::pair<bool, std::string>> tys;
    // Type name, method name, whether the method's file moves, and that file's name. Methods are
    // collected first and compared afterwards, because a method may come in an earlier file than
    // its type.
    std::vector<std::tuple<std::string, std::string, bool, std::string>> methods;
    for (const auto& [pack, file] : group_files(snap, path, test_pack)) {
      const bool moves = moved.contains(file.url());
      for (const ExtRefTarget& t : file_decls(snap, pack, file)) {
        if (t.kind == K::Ty || t.kind == K::TyAlias)
          tys.insert_or_assign(t.name, std::pair{moves, file_label(file.url())});
        else if (t.kind == K::Method)
          methods.emplace_back(t.ty_name, t.name, moves, file_label(file.url()));
      }
    }
    for (const auto& [ty, name, moves, fname] : methods) {
      // Both directions are refused. If T is in a.go, which moves, and T.M is in b.go, which
      // stays, `moves` is false while the type's flag is true, and the message says a.go can't
      // move because b.go stays. A method whose type is not found in the group is passed over.
      auto it = tys.find(ty);
      if (it == tys.end() || it->second.first == moves) continue;
      return core::Error("move_files: can't move " + (moves ? fname : it->second.second) +
                         ": type " + ty + " and its method " + name + " would be in different " +
                         "packages (" + (moves ? it->second.second : fname) + " stays)");
    }
  }
  return std::nullopt;
}

// A moved name must be free in the destination package.
std::optional<core::Error> clash_refusal(const go_proj::GoProjSnapshot& snap,
                                         const std::vector<MovedFile>& files,
                                         const std::set<url::Url>& moved,
                                         std::string_view target_path) {
  // The package with its in-package tests and the external test package are separate scopes, so
  // the same name may stand once in either. Each round starts with an empty table.
  for (bool test_pack : {false, true}) {
    // Name -> (source path, file name) of its declaration in the destination after the move.
    std::map<std::string, std::pair<std::string, std::string>> names;
    for (const auto& [pack, file] : group_files(snap, std::string(target_path), test_pack)) {
      if (moved.contains(file.url())) continue;
      for (const ExtRefTarget& t : file_decls(snap, pack, file))
        if (is_pack_level(t.kind) && !never_named(t))
          names.try_emplace(t.name, std::string(target_path), file_label(file.url()));
    }
    for (const MovedFile& m : files) {
      if ((m.pack.pid().kind == GoPackKind::TestPack) != test_pack) continue;
      // A file whose package clause disagrees with its package's name contributes no declarations,
      // the same rule as in moved_file_targets.
      if (m.file.pack_name() != m.pack.name()) continue;
      const std::string& from = m.pack.pid().path;
      if (from == target_path) continue;
      for (const ExtRefTarget& t : file_decls(snap, m.pack, m.file)) {
        if (!is_pack_level(t.kind) || never_named(t)) continue;
        // The first declaration of a name keeps its entry. Two files from a/x that both declare F,
        // say for different build configurations, pass because their source path is equal; one
        // from a/x and one from a/y are refused. Names staying at the destination are filed under
        // target_path, which `from` can't equal here, so they clash with any arrival.
        auto [it, fresh] = names.try_emplace(t.name, from, file_label(m.file.url()));
        if (!fresh && it->second.first != from)
          return core::Error("move_files: can't move " + file_label(m.file.url()) + ": " + t.name +
                             " is already declared in " + it->second.second +
                             " of the destination package");
      }
    }
  }
  return std::nullopt;
}

// Staying code must not name an unexported member that moves to another package: the
// references to package-level declarations, and to unexported fields and methods of moved types.
std::optional<core::Error> unexported_refusal(const go_proj::GoProjSnapshot& snap,
                                              const std::vector<MovedFile>& files,
                                              const std::vector<ExtRefTarget>& targets,
                                              const std::vector<MovedRef>& refs,
                                              const std::set<url::Url>& moved,
                                              std::string_view target_path) {
  auto refused = [&](const std::string& name, const go_lang::NodeCtx& at) {
    return core::Error("move_files: " + name + " is unexported and " + file_label(at.file.url()) +
                       " of " + at.pack.pid().path +
                       " uses it; it would be in another package after the move");
  };
  // True for a use in a file that stays, outside the package the declaration will belong to.
  // `kind` is that of the declaring package, since a moved file keeps its kind at the destination.
  auto crosses = [&](const go_lang::NodeCtx& at, GoPackKind kind) {
    return !moved.contains(at.file.url()) &&
           !same_go_pack(at.pack.pid(), GoPackId{std::string(target_path), kind});
  };
  for (const MovedRef& r : refs) {
    // Uses from files that move along, or from files already in the destination package, keep
    // access to unexported names and need no further test.
    if (!crosses(r.node, r.target.pid.kind)) continue;
    if (find::is_unexported_name(r.target.name)) return refused(r.target.name, r.node);
    // Code that stays behind with a type that leaves.
    if (same_go_pack(r.node.pack.pid(), r.target.pid))
      if (auto why = cross_pack_type_use(snap, r.target, r.node.node))
        return core::Error("move_files: " + *why + " and " + file_label(r.node.file.url()) +
                           " of " + r.node.pack.pid().path + " uses it");
  }

  // Unexported fields and methods of the moved types, searched per declaring package.
  std::map<GoPackId, std::vector<find::RefTarget>> members;
  std::set<ExtRefTarget> moved_tys;
  for (const ExtRefTarget& t : targets)
    if (t.kind == K::Ty) moved_tys.insert(t);
  for (const MovedFile& m : files) {
    // Members of a file already at the target path stay in the same package, so their uses are not
    // searched.
    if (m.pack.pid().path == target_path) continue;
    for (const auto& [t, node] : find::file_top_level_target_list(snap, m.pack, m.file)) {
      if ((t.kind != K::Field && t.kind != K::Method) || !find::is_unexported_name(t.name))
        continue;
      members[m.pack.pid()].push_back(find::to_ref_target(t, snap));
    }
  }
  // A second search is needed because `refs` covers package-level declarations only. The names
  // were filtered to unexported ones above, so a single use that crosses the boundary is enough to
  // refuse.
  for (const auto& [pid, set] : members) {
    auto found = find::find_refs_batch_list(snap, pid, set);
    if (!found) return std::move(found.error());
    for (const auto& [target, nodes] : *found)
      for (const go_lang::NodeCtx& n : nodes)
        if (crosses(n, pid.kind))
          return refused(std::string(find::ref_name(find::view(target))), n);
  }
  return std::nullopt;
}

// The import paths of an editable file's import declarations.
std::vector<std::string> tree_imports(const core::StNode& root) {
  std::vector<std::string> out;
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::ImportDecl)) continue;
    // Descendants rather than children, because specs of a parenthesised import group sit deeper
    // than the spec of a single import. Paths appear in source order and repeats are kept.
    for (const core::StNode& n : d->descendants())
      if (auto spec = go_lang::ImportSpec<core::StNode>::cast(n))
        if (auto p = spec->path()) out.push_back(std::move(*p));
  }
  return out;
}

// The names an editable file's imports bind, with their paths: the written name, else the
// package name (`target_name` for the destination); dot and blank imports bind none.
std::vector<std::pair<std::string, std::string>> tree_import_names(
    const go_proj::GoProjSnapshot& snap, const core::StNode& root, const std::string& target,
    const std::string& target_name) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::ImportDecl)) continue;
    for (const core::StNode& n : d->descendants()) {
      auto spec = go_lang::ImportSpec<core::StNode>::cast(n);
      if (!spec) continue;
      auto path = spec->path();
      // A dot import binds no qualifier, so it is skipped here. A blank import gets the name `_`
      // from its alias and is dropped at the end of the loop.
      if (!path || go_lang::child_token(n, GoTokenKind::Dot)) continue;
      std::string name;
      // A written alias wins. The destination's name comes from the caller, because the snapshot
      // may have no package at that path yet. With neither alias nor stub the last path segment
      // stands in: a/b/c gives c, and fmt, having no slash, gives fmt whole.
      if (auto alias = spec->alias_text())
        name = std::move(*alias);
      else if (*path == target)
        name = target_name;
      else if (auto stub = snap.stub_provider().get_stub(GoPackId{*path, GoPackKind::Prod}))
        name = stub->pack_name();
      else
        name = path->substr(path->rfind('/') + 1);
      if (name != "_" && !name.empty()) out.emplace_back(std::move(name), std::move(*path));
    }
  }
  return out;
}

// An import a file gains must not bind a name that its package declares, in any of its files
// (the package's test files included, as `go vet` builds them).
std::optional<core::Error> import_name_refusal(const go_proj::GoProjSnapshot& snap,
                                               const std::vector<MovedFile>& files,
                                               const MoveFilesResult& res,
                                               const std::set<url::Url>& moved,
                                               const OwnPacks& target_packs,
                                               const std::string& target) {
  // The lookup can't miss: move_target_packs makes an entry for all three package kinds, including
  // those absent from the snapshot.
  const std::string target_name = target_packs.at(GoPackId{target, GoPackKind::Prod}).name();
  // Package-level name -> declaring file, per (path, external test package), after the move.
  std::map<std::pair<std::string, bool>, std::map<std::string, std::string>> decls;
  // Builds the table for a package on first request and reuses it afterwards. The returned
  // reference stays valid while more packages are added, since a std::map does not relocate its
  // elements.
  auto declared = [&](const std::string& path,
                      bool test_pack) -> const std::map<std::string, std::string>& {
    auto [it, fresh] = decls.try_emplace(std::pair(path, test_pack));
    if (!fresh) return it->second;
    for (const auto& [pack, file] : group_files(snap, path, test_pack))
      if (!moved.contains(file.url()))
        for (const ExtRefTarget& t : file_decls(snap, pack, file))
          if (is_pack_level(t.kind) && !never_named(t))
            it->second.try_emplace(t.name, file_label(file.url()));
    // Moved files were left out above wherever they came from, so the destination's table gains
    // them here, including those that were at the target path already.
    if (path == target)
      for (const MovedFile& m : files)
        if ((m.pack.pid().kind == GoPackKind::TestPack) == test_pack)
          for (const ExtRefTarget& t : file_decls(snap, m.pack, m.file))
            if (is_pack_level(t.kind) && !never_named(t))
              it->second.try_emplace(t.name, file_label(m.file.url()));
    return it->second;
  };
  auto check = [&](const std::string& path, bool test_pack, const core::StNode& root,
                   const std::vector<std::string>& before,
                   const url::Url& url) -> std::optional<core::Error> {
    for (const auto& [name, imp] : tree_import_names(snap, root, target, target_name)) {
      // An import the file had before is not a gain of this move, so a name it binds is not
      // examined.
      if (std::find(before.begin(), before.end(), imp) != before.end()) continue;
      const auto& names = declared(path, test_pack);
      if (auto it = names.find(name); it != names.end())
        return core::Error("move_files: " + file_label(url) + " would import " + imp + " as " +
                           name + ", which " + it->second + " of " + path + " already declares");
    }
    return std::nullopt;
  };
  // The empty `before` list makes the check cover every import of a moved file, as even an old
  // import meets a new set of package names there. `res.files[i]` belongs to `files[i]`, which
  // move_files ensures by pushing one adapted file per entry in order.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (auto err = check(target, files[i].pack.pid().kind == GoPackKind::TestPack,
                         res.files[i].ast(), {}, files[i].file.url()))
      return err;
  for (const auto& [pid, copy] : res.packs) {
    auto data = go_proj::snap_pack(snap, pid);
    if (!data || !data->pack) continue;
    for (const go_lang::StGoFile& f : copy.files()) {
      if (moved.contains(f.url())) continue;
      auto old = data->pack->file_by_url(f.url());
      if (!old || !data->pack->counts(*old)) continue;
      if (auto err =
              check(pid.path, pid.kind == GoPackKind::TestPack, f.ast(), old->imports(), f.url()))
        return err;
    }
  }
  return std::nullopt;
}

// The imports of every package after the move, for the packages the move changes; the others
// as the snapshot has them.
class ImportGraph {
 public:
  // Keeps only a reference to the snapshot, which must outlive the graph.
  ImportGraph(const go_proj::GoProjSnapshot& snap) : snap_(snap) {}

  // Adds to what earlier files of the same path gave, so a package's imports are the union over
  // its files. `test` means in-package tests, whose imports are kept apart because other packages
  // do not inherit them.
  void add(const std::string& path, bool test, std::vector<std::string> imps) {
    Node& n = changed_[path];
    for (std::string& i : imps) (test ? n.test : n.prod).insert(std::move(i));
  }
  // Registers the path even when no file adds imports to it. Without this, a package whose last
  // file moves away would look unchanged, and prod_imports would read its old imports from the
  // snapshot.
  void touch(const std::string& path) { changed_[path]; }

  // A path whose production or in-package test imports lead back to it, with the chain; then a
  // package of the snapshot whose in-package tests import, through packages the move changes,
  // back to it (the go command's "import cycle not allowed in test").
  std::optional<std::string> cycle() const {
    if (auto c = changed_cycle()) return c;
    for (const GoPackId& pid : go_proj::snap_pack_ids(snap_)) {
      // Tests of changed paths were already followed by changed_cycle, so only those of untouched
      // packages remain.
      if (pid.kind != GoPackKind::Test || changed_.contains(pid.path)) continue;
      auto data = go_proj::snap_pack(snap_, pid);
      if (!data || !data->pack) continue;
      std::set<std::string> imps;
      for (const GoPackId& i : data->pack->import_ids()) imps.insert(i.path);
      // Requiring a changed package on the chain keeps a cycle that lies wholly in untouched
      // packages from being blamed on the move.
      if (auto chain = chain_back(pid.path, imps, true)) return *chain + " (in its tests)";
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> changed_cycle() const {
    for (const auto& [path, node] : changed_) {
      // Production and test imports are separate starting points. If the tests of a import b and
      // b's production code imports a, the second round finds a -> b -> a, though the production
      // imports alone form no cycle.
      for (const std::set<std::string>* from : {&node.prod, &node.test}) {
        if (auto chain = chain_back(path, *from, false)) return chain;
      }
    }
    return std::nullopt;
  }

  // The chain of production imports from `imps` (the imports of `path` or of its tests) back
  // to `path`; with `through_changed`, only a chain through a package the move changes.
  std::optional<std::string> chain_back(const std::string& path, const std::set<std::string>& imps,
                                        bool through_changed) const {
    // Maps a reached package to the one it was reached from, and doubles as the visited set, so
    // packages that import one another do not loop the search. `path` itself has no entry until
    // something imports it.
    std::map<std::string, std::string> parent;
    std::vector<std::string> todo;
    for (const std::string& i : imps)
      if (i != path && parent.emplace(i, path).second) todo.push_back(i);
    while (!todo.empty()) {
      const std::string at = std::move(todo.back());
      todo.pop_back();
      if (at == path) {
        std::string chain = path;
        bool changed = false;
        // Walks the parents back to the start. For path a with imports a -> b -> c -> a, the
        // parents are b:a, c:b and a:c; the text grows from `a` to `c -> a` to `b -> c -> a`, and
        // the return puts the leading `a ->` in front.
        for (std::string p = parent.at(path); p != path; p = parent.at(p)) {
          chain = p + " -> " + chain;
          changed = changed || changed_.contains(p);
        }
        if (through_changed && !changed) continue;
        return path + " -> " + chain;
      }
      // Beyond the first step only production imports count, because building a package's tests
      // does not build the tests of what it imports.
      for (const std::string& i : prod_imports(at))
        if (parent.emplace(i, at).second) todo.push_back(i);
    }
    return std::nullopt;
  }

  struct Node {
    std::set<std::string> prod, test;
  };

  const std::set<std::string>& prod_imports(const std::string& path) const {
    // The overlay has priority: a changed package must be seen as it will be after the move, not
    // as the snapshot has it.
    if (auto it = changed_.find(path); it != changed_.end()) return it->second.prod;
    // A package the snapshot lacks is cached with an empty set and so ends the search there. The
    // reference handed out survives later insertions, because std::map elements stay in place.
    auto [it, fresh] = unchanged_.try_emplace(path);
    if (fresh)
      if (auto data = go_proj::snap_pack(snap_, GoPackId{path, GoPackKind::Prod});
          data && data->pack)
        for (const GoPackId& i : data->pack->import_ids()) it->second.insert(i.path);
    return it->second;
  }

  const go_proj::GoProjSnapshot& snap_;
  std::map<std::string, Node> changed_;
  // The production imports of packages the move leaves alone, read once.
  mutable std::map<std::string, std::set<std::string>> unchanged_;
};

// The imports after the move must be allowed: no cycle, no `internal` package of another tree,
// no `main` package.
std::optional<core::Error> import_refusal(const go_proj::GoProjSnapshot& snap,
                                          const std::vector<MovedFile>& files,
                                          const MoveFilesResult& res,
                                          const std::set<url::Url>& moved,
                                          const OwnPacks& target_packs,
                                          std::string_view target_path) {
  ImportGraph graph(snap);
  const std::string target(target_path);
  // Packages whose imports may differ afterwards: the destination, the sources and those with an
  // edited copy. The set keeps one path from being added twice when it plays several roles.
  std::set<std::string> paths{target};
  for (const MovedFile& m : files) paths.insert(m.pack.pid().path);
  for (const auto& [pid, copy] : res.packs) paths.insert(pid.path);
  const auto& target_prod = target_packs.at(GoPackId{target, GoPackKind::Prod});
  // Taken from the destination copies rather than the snapshot, where the target package may not
  // exist yet.
  const bool target_main = target_prod.name() == "main";

  auto check = [&](const std::string& importer, const std::vector<std::string>& imps,
                   const url::Url& url) -> std::optional<core::Error> {
    for (const std::string& i : imps) {
      if (!internal_import_allowed(importer, i))
        return core::Error("move_files: " + file_label(url) + " would import " + i +
                           ", an internal package of another tree");
      bool main = i == target && target_main;
      if (i != target) {
        auto data = go_proj::snap_pack(snap, GoPackId{i, GoPackKind::Prod});
        main = data && data->pack && data->pack->name() == "main";
      }
      // The exception for the importer's own path is for external tests: they share the path of
      // the package they test, and the tests of a main package may import it.
      if (main && i != importer)
        return core::Error("move_files: " + file_label(url) + " would import " + i +
                           ", a main package");
    }
    return std::nullopt;
  };
  for (const std::string& path : paths) {
    graph.touch(path);
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
      auto data = go_proj::snap_pack(snap, GoPackId{path, k});
      if (!data || !data->pack) continue;
      const auto copy = res.packs.find(data->pack->pid());
      for (const go_lang::GoFile& f : data->pack->files()) {
        if (!data->pack->counts(f) || moved.contains(f.url())) continue;
        // Snapshot imports serve for packages without a copy. Where a copy exists its tree is read
        // instead, since updating references may have added or removed imports, and only then are
        // the imports checked.
        std::vector<std::string> imps = f.imports();
        if (copy != res.packs.end())
          if (auto c = copy->second.file_by_url(f.url())) {
            imps = tree_imports(c->ast());
            if (auto err = check(path, imps, f.url())) return err;
          }
        // An external test package is never imported: it closes no cycle.
        if (k != GoPackKind::TestPack) graph.add(path, k == GoPackKind::Test, std::move(imps));
      }
    }
  }
  // Moved files were skipped in the loop above, so their imports enter the graph here, under the
  // destination path instead of their old one.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const GoPackKind k = files[i].pack.pid().kind;
    std::vector<std::string> imps = tree_imports(res.files[i].ast());
    if (auto err = check(target, imps, files[i].file.url())) return err;
    if (k != GoPackKind::TestPack) graph.add(target, k == GoPackKind::Test, std::move(imps));
  }
  // The cycle search must come after both loops: until the moved files are added the graph lacks
  // the destination's new imports.
  if (auto chain = graph.cycle())
    return core::Error("move_files: the move would create an import cycle: " + *chain);
  return std::nullopt;
}

}  // namespace

std::vector<ExtRefTarget> moved_file_targets(const go_proj::GoProjSnapshot& snap,
                                             const std::vector<MovedFile>& files) {
  std::vector<ExtRefTarget> out;
  for (const MovedFile& m : files) {
    // With a package clause that differs from the package's name, the file's declarations are not
    // taken as that package's, so they are neither searched nor listed as moved.
    if (m.file.pack_name() != m.pack.name()) continue;
    for (ExtRefTarget& t : file_decls(snap, m.pack, m.file))
      if (!never_named(t)) out.push_back(std::move(t));
  }
  return out;
}

// Gives one editable package per kind at the target path: a copy of the snapshot's package where
// there is one, otherwise an empty package with a name worked out below. Callers rely on the three
// entries being present and use at() on them.
OwnPacks move_target_packs(const go_proj::GoProjSnapshot& snap, std::string_view target_path) {
  const std::string path(target_path);
  auto existing = [&](GoPackKind k) -> std::optional<go_lang::GoPack> {
    auto data = go_proj::snap_pack(snap, GoPackId{path, k});
    if (!data || !data->pack) return std::nullopt;
    return *data->pack;
  };
  // Source of the package name for the missing kinds. The in-package tests carry the same name as
  // the production code, so they serve when there is no production package.
  std::optional<go_lang::GoPack> p = existing(GoPackKind::Prod);
  if (!p) p = existing(GoPackKind::Test);
  const std::optional<go_lang::GoPack> tp = existing(GoPackKind::TestPack);
  const std::string last = path.substr(path.rfind('/') + 1);
  OwnPacks out;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    GoPackId pid{path, k};
    if (auto have = existing(k)) {
      out.emplace(pid, have->convert_to_st());
      continue;
    }
    std::string name;
    // An external test package is named after the package it tests: foo gives foo_test. With
    // neither a production nor an in-package test package, the last path segment is the base.
    if (k == GoPackKind::TestPack) {
      name = (p ? p->name() : last) + std::string(kTest);
    } else if (p) {
      name = p->name();
    } else if (tp) {
      const std::string& n = tp->name();
      // Works the other way round when the folder holds only external tests: in foo_test the
      // suffix is found at 3, and the first 3 characters give foo.
      const std::size_t at = n.find(kTest);
      name = at == std::string::npos ? std::string() : n.substr(0, at);
    } else {
      name = last;
    }
    out.emplace(pid, go_lang::StGoPack::make(pid, std::move(name), {}));
  }
  return out;
}

std::expected<MoveFilesResult, core::Error> move_files(
    const go_proj::GoProjSnapshot& snap, const std::vector<std::pair<url::Url, url::Url>>& moves,
    std::string_view target_path) {
  static const log::Logger lg = log::get("qelvish_go_code_mods::move_files");
  log::Span span(lg, "move_files");
  std::set<url::Url> moved;
  std::vector<MovedFile> files;
  for (const auto& [from, to] : moves) {
    // A source listed twice is handled once, at its first position.
    if (!moved.insert(from).second) continue;
    std::optional<GoPackId> pid = go_proj::snap_file_pack(snap, from);
    std::optional<go_proj::PackData> data;
    if (pid) data = go_proj::snap_pack(snap, *pid);
    std::optional<go_lang::GoFile> file;
    if (data && data->pack) file = data->pack->file_by_url(from);
    // Covers a URL without a package, a package without data and a file absent from its package,
    // since all three leave `file` empty.
    if (!file)
      return std::unexpected(core::Error("move_files: can't find file " + file_label(from)));
    files.push_back(MovedFile{*data->pack, std::move(*file)});
  }

  // These two refusals need only the declarations in the snapshot, so they run before the search
  // for references and before any copy is made.
  if (auto err = split_refusal(snap, files, moved, target_path)) return std::unexpected(*err);
  if (auto err = clash_refusal(snap, files, moved, target_path)) return std::unexpected(*err);

  const std::vector<ExtRefTarget> targets = moved_file_targets(snap, files);
  // Holds methods as well as package-level names, unlike `searched`, whose filter lets only
  // package-level names through.
  const std::set<ExtRefTarget> moved_set(targets.begin(), targets.end());
  // Only declarations the project finds are searched (a broken file may declare a name twice).
  std::vector<ExtRefTarget> searched;
  for (const ExtRefTarget& t : targets)
    if (is_pack_level(t.kind) && std::find(searched.begin(), searched.end(), t) == searched.end() &&
        find::find_ext_ref_target(snap, t))
      searched.push_back(t);
  auto found = find_moved_refs(snap, searched);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<MovedRef> refs = std::move(*found);
  // Must run while `refs` is intact, because update_moved_refs takes the list over by move further
  // down.
  if (auto err = unexported_refusal(snap, files, targets, refs, moved, target_path))
    return std::unexpected(*err);

  const OwnPacks target_packs = move_target_packs(snap, target_path);
  const FileMoveCtx cx{snap, target_packs, moved_set, std::string(target_path)};
  MoveFilesResult res;
  for (const MovedFile& m : files) {
    // A file keeps its kind: production code goes to the target's Prod package, in-package tests
    // to Test and external tests to TestPack.
    const go_lang::StGoPack& dest = target_packs.at(GoPackId{cx.target_path, m.pack.pid().kind});
    auto adapted = adapt_file(cx, m.pack, m.file, dest);
    if (!adapted) return std::unexpected(adapted.error());
    res.files.push_back(std::move(*adapted));
  }
  auto packs = update_moved_refs(snap, target_packs, target_path, std::move(refs), moved);
  if (!packs) return std::unexpected(packs.error());
  res.packs = std::move(*packs);
  // The last two refusals judge the edited trees, so they come after both the adapted files and
  // the updated packages are in `res`. A refusal returns the error alone and the copies are
  // dropped.
  if (auto err = import_refusal(snap, files, res, moved, target_packs, target_path))
    return std::unexpected(*err);
  if (auto err =
          import_name_refusal(snap, files, res, moved, target_packs, std::string(target_path)))
    return std::unexpected(*err);
  return res;
}

std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> move_files_texts(
    const go_proj::GoProjSnapshot& snap, const std::vector<std::pair<url::Url, url::Url>>& moves,
    const std::string& target_path) {
  auto res = move_files(snap, moves, target_path);
  if (!res) return std::unexpected(res.error());
  std::vector<std::pair<url::Url, std::string>> out;
  // One text per file, also when two copies (a package and its in-package tests) hold it.
  std::set<url::Url> seen;
  // Moved files go first and mark their URLs as seen, so a package copy holding the same URL can't
  // add a second text for it.
  for (const go_lang::StGoFile& f : res->files)
    if (seen.insert(f.url()).second) out.emplace_back(f.url(), *f.text());
  std::vector<go_lang::StGoPack> packs;
  for (auto& [pid, copy] : res->packs) packs.push_back(copy);
  // Sorting by package id gives the same output order for the same move, and settles which copy
  // supplies the text when a file is in two.
  std::sort(packs.begin(), packs.end(), [](const go_lang::StGoPack& a, const go_lang::StGoPack& b) {
    return a.pid() < b.pid();
  });
  for (const go_lang::StGoPack& copy : packs) {
    std::optional<go_proj::PackData> data = go_proj::snap_pack(snap, copy.pid());
    if (!data || !data->pack) continue;
    for (const go_lang::StGoFile& f : copy.files()) {
      std::optional<go_lang::GoFile> old = data->pack->file_by_url(f.url());
      const core::SharedStr text = f.text();
      // The comparison comes before the insertion, so an unchanged copy does not mark the file as
      // seen and a changed copy in a later package can still supply its text.
      if (old && *old->text() != *text && seen.insert(f.url()).second)
        out.emplace_back(f.url(), *text);
    }
  }
  return out;
}

}  // namespace qelvish::go_code_mods

namespace qelvish::go_code_mods {

// `renames` maps old package paths to new ones, by exact path: an entry for a/x leaves a/x/sub
// alone unless it has its own entry. Only import declarations are edited; package clauses and
// qualifiers in the code stay as written. A refusal comes before any text is produced.
std::expected<std::vector<std::pair<url::Url, std::string>>, core::Error> pack_folder_texts(
    const go_proj::GoProjSnapshot& snap, const std::map<std::string, std::string>& renames) {
  auto renamed = [&](const std::string& p) {
    auto it = renames.find(p);
    return it == renames.end() ? p : it->second;
  };
  auto refuse = [](const std::string& importer, const std::string& path) {
    return std::unexpected(core::Error("rename_folder: " + importer + " would import " + path +
                                       ", an internal package of another tree"));
  };
  // The renamed packages' imports, and the packages that import them, after the rename.
  std::set<GoPackId> importers;
  for (const auto& [old_path, new_path] : renames) {
    for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
      auto data = go_proj::snap_pack(snap, GoPackId{old_path, k});
      if (!data || !data->pack) continue;
      // Both ends are compared by their new paths. If a/x and a/internal/y become b/x and
      // b/internal/y, the import is judged as b/x importing b/internal/y, which Go allows; with
      // the old path for y it would look like an import from another tree.
      for (const GoPackId& i : data->pack->import_ids())
        if (!internal_import_allowed(new_path, renamed(i.path)))
          return refuse(new_path, renamed(i.path));
    }
    for (const GoPackId& importer : go_proj::snap_importers(snap, old_path)) {
      // The same test from the other side, for packages that import the renamed one and may
      // themselves stay where they are.
      if (!internal_import_allowed(renamed(importer.path), new_path))
        return refuse(renamed(importer.path), new_path);
      // Kept under the old id, because the snapshot is read by it below. The set lists a package
      // once even if it imports several renamed ones.
      importers.insert(importer);
    }
  }
  std::vector<std::pair<url::Url, std::string>> out;
  std::set<url::Url> seen;
  for (const GoPackId& pid : importers) {
    auto data = go_proj::snap_pack(snap, pid);
    if (!data || !data->pack) continue;
    std::optional<go_lang::StGoPack> copy;
    for (const go_lang::GoFile& f : data->pack->files()) {
      // A file that two packages share is edited in the first of them only.
      if (seen.contains(f.url())) continue;
      const bool imports_renamed =
          std::any_of(f.imports().begin(), f.imports().end(),
                      [&](const std::string& i) { return renames.contains(i); });
      if (!imports_renamed) continue;
      seen.insert(f.url());
      // The package is copied at the first file that needs an edit and the copy is reused for its
      // other files.
      if (!copy) copy = data->pack->convert_to_st();
      auto st = copy->file_by_url(f.url());
      // The copy was made from the package that lists this file, so its absence is a broken
      // internal assumption rather than something a user can cause, hence fatal and not an error
      // value.
      if (!st) core::fatal("rename_folder: a file is missing in its package copy");
      const core::StNode root = st->ast();
      // Import declarations that changed. Formatting is asked for these alone, and a file where
      // none changed is left out of the result.
      std::vector<core::StNode> relayout;
      for (auto d = root.first_child(); d; d = d->next_sibling()) {
        auto decl = go_lang::ImportDecl<core::StNode>::cast_ref(*d);
        if (!decl) continue;
        bool changed = false;
        for (const go_lang::ImportSpec<core::StNode>& spec : decl->specs()) {
          auto path = spec.path();
          // An unreadable path and one that is not renamed both end up as renames.end(), so one
          // test skips either.
          auto it = path ? renames.find(*path) : renames.end();
          if (it == renames.end()) continue;
          std::optional<core::StNode> lit =
              go_lang::child_token(spec.node(), GoTokenKind::StringLit);
          // Go also accepts an import path in backquotes. Whichever form is found, the new path is
          // written in double quotes, and an alias beside it is untouched.
          if (!lit) lit = go_lang::child_token(spec.node(), GoTokenKind::RawStringLit);
          if (!lit) continue;
          lit->set_token_text("\"" + it->second + "\"");
          changed = true;
        }
        if (!changed) continue;
        // A new path can break the alphabetical order of the imports: with a/x renamed to c/x, it
        // belongs after b/y. Sorting comes before formatting so that the layout is computed for
        // the final order.
        imports::sort_runs(*decl, decl->specs().size());
        relayout.push_back(decl->node());
      }
      if (relayout.empty()) continue;
      if (auto r = go_fmt::format_node(root, relayout); !r) return std::unexpected(r.error());
      // Read after formatting, so that the text includes the new layout; it is returned only if it
      // differs from the snapshot's.
      const core::SharedStr text = st->text();
      if (*text != *f.text()) out.emplace_back(f.url(), *text);
    }
  }
  return out;
}

}  // namespace qelvish::go_code_mods
