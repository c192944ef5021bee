// Import planning: qualifiers and new imports for code written into a file.
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/imports.hpp"
#include "go/query/pack_lookup.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_code_mods {

namespace {

GoPackId prod(std::string path) {
  return GoPackId{std::move(path), GoPackKind::Prod};
}

// The index of the last "internal" element of a path, or none.
std::optional<std::size_t> last_internal(std::string_view path) {
  constexpr std::string_view kInt = "internal";
  // The suffix test comes first because a trailing "internal" lies after any other: for
  // "a/internal/b/internal" the size is 21, so the result is 21 - 8 = 13, not 2. The slashes in
  // the patterns keep an element such as "myinternal" from matching.
  if (path.ends_with("/internal")) return path.size() - kInt.size();
  if (auto i = path.rfind("/internal/"); i != std::string_view::npos) return i + 1;
  if (path == kInt || path.starts_with("internal/")) return 0;
  return std::nullopt;
}

// Judges by spelling alone, without a look-up: "net/http" has no dot in its first element and
// passes, "example.com/x" does not. Without a slash, find gives npos and the whole path is the
// first element.
bool is_std_path(std::string_view path) {
  const std::string_view first = path.substr(0, path.find('/'));
  return first.find('.') == std::string_view::npos;
}

std::string refusal_message(std::string_view path, ImportRefusal why) {
  std::string m = "can't import " + std::string(path) + ": ";
  switch (why) {
    case ImportRefusal::Cycle:
      return m + "import cycle";
    case ImportRefusal::Internal:
      return m + "use of internal package not allowed";
    case ImportRefusal::TestOnly:
      return m + "a test package";
    case ImportRefusal::MainPack:
      return m + "a program, not an importable package";
  }
  return m;
}

}  // namespace

go_ty::PackQualifier ImportChanges::qualifier() const {
  return names.qualifier();
}

std::optional<std::string> ImportChanges::name_of(std::string_view path) const {
  if (auto it = names.find(prod(std::string(path))); it != names.end()) return it->second;
  return names.first_of_path(path);
}

// For "a/b/internal/c" the index is 4 and the parent "a/b". Importers "a/b" and "a/b/x" pass,
// while "a/bc" shares the prefix but fails the slash test. The size comparison must stay ahead of
// that test, as it keeps the index inside the importer.
bool internal_import_allowed(std::string_view importer, std::string_view path) {
  const auto i = last_internal(path);
  if (!i) return true;
  // An "internal" at the very start has no parent, and `*i - 1` below would wrap around, so this
  // case has to return first.
  if (*i == 0) return is_std_path(importer);
  const std::string_view parent = path.substr(0, *i - 1);
  return importer == parent || (importer.size() > parent.size() && importer.starts_with(parent) &&
                                importer[parent.size()] == '/');
}

// Runs from the cheapest test to the dearest: the path rule needs no packages, the next ones need
// a look-up or a few, and the cycle search walks imports. The first reason found is the one
// reported.
std::optional<RefusedImport> ImportRules::check(std::string_view path) const {
  auto refuse = [&](ImportRefusal why) {
    return RefusedImport{std::string(path), why, refusal_message(path, why)};
  };
  if (!internal_import_allowed(target_.path, path)) return refuse(ImportRefusal::Internal);
  if (!lookup_) return std::nullopt;
  const std::optional<go_lang::GoPack> pack = lookup_(prod(std::string(path)));
  // Without a production package, a test variant under the same path gives the refusal. A path
  // that the look-up knows in no form is let through.
  if (!pack) {
    if (lookup_(GoPackId{std::string(path), GoPackKind::Test}) ||
        lookup_(GoPackId{std::string(path), GoPackKind::TestPack}))
      return refuse(ImportRefusal::TestOnly);
    return std::nullopt;
  }
  if (pack->name() == "main") return refuse(ImportRefusal::MainPack);
  // An external test package may import what imports its own package; nothing else may.
  if (target_.kind == GoPackKind::TestPack) return std::nullopt;
  // Paths already met are not queued again, so the walk ends even if the loaded packages import
  // one another in a loop.
  std::unordered_set<std::string> seen{std::string(path)};
  std::vector<go_lang::GoPack> todo{*pack};
  while (!todo.empty()) {
    const go_lang::GoPack p = std::move(todo.back());
    todo.pop_back();
    for (const GoPackId& dep : p.import_ids()) {
      // With target a, candidate b, b importing c and c importing a, the walk pops b, queues c,
      // then meets a among c's imports and refuses b.
      if (dep.path == target_.path) return refuse(ImportRefusal::Cycle);
      if (!seen.insert(dep.path).second) continue;
      // A dependency that the look-up does not have is treated as a leaf: its own imports are not
      // followed.
      if (auto d = lookup_(prod(dep.path))) todo.push_back(std::move(*d));
    }
  }
  return std::nullopt;
}

ImportRules ImportRules::of_snapshot(const go_proj::GoProjSnapshot& snap, GoPackId target) {
  return ImportRules(std::move(target), go_query::loaded_pack_lookup(snap));
}

// Works in stages whose order matters: collect known names, drop candidates that already have one,
// refuse, settle name conflicts, and only then publish names and imports together.
ImportChanges calc_import_changes(const GoPackId& pid, std::span<const Def> defs,
                                  std::span<const ImportCandidate> candidates,
                                  const ImportRules* rules) {
  ImportChanges out;
  // The qualifiers known before planning: the file's imports, its own package (and the
  // production twin of an in-package test package), builtin.
  for (const Def& d : defs) {
    const auto* var = d.get_if<Def::Var>();
    if (!var) continue;
    const auto* pack = std::get_if<Def::VarTarget::Pack>(&var->target.v);
    // A dot or blank import binds no qualifier.
    if (!pack || var->name == "." || var->name == "_") continue;
    out.names.insert_or_assign(prod(pack->path), var->name);
  }
  // Written after the imports, so the package's own id ends up unqualified even if a definition
  // bound the same id.
  out.names.insert_or_assign(pid, "");
  if (pid.kind == GoPackKind::Test) out.names.insert_or_assign(prod(pid.path), "");
  out.names.insert_or_assign(prod("builtin"), "");

  // Planned imports by path: (name, explicit); the candidate drawn last wins.
  std::map<std::string, std::pair<std::string, bool>> planned;
  for (const ImportCandidate& c : candidates) {
    // A package that already has a qualifier needs no new import, so it is neither renamed nor put
    // to the rules.
    if (out.names.contains(prod(c.path))) continue;
    if (c.name.empty())
      planned.insert_or_assign(c.path, std::pair(std::string("unknown"), true));
    else
      planned.insert_or_assign(c.path, std::pair(c.name, c.is_explicit));
  }
  // Refusing before names are handed out keeps a refused package from occupying a name that an
  // accepted one could use.
  if (rules)
    for (auto it = planned.begin(); it != planned.end();) {
      if (auto r = rules->check(it->first)) {
        out.refused.push_back(std::move(*r));
        it = planned.erase(it);
      } else {
        ++it;
      }
    }
  if (planned.empty()) return out;

  // A planned import's name must not be one of the names visible in the file.
  std::unordered_set<std::string> taken;
  for (const Def& d : defs)
    taken.insert(
        std::string(std::visit([](const auto& v) -> std::string_view { return v.name; }, d.v)));
  for (auto& [path, entry] : planned) {
    auto& [name, is_explicit] = entry;
    // The insert both tests and reserves the name. Entries come in path order, so of "a/util" and
    // "b/util", both named util, the first keeps util and the second becomes util1, or util2 if
    // util1 is taken as well.
    if (taken.insert(name).second) continue;
    if (name.empty()) core::fatal("imports: base shouldn't be empty");
    for (std::int32_t i = 1;; ++i) {
      // Stops before `++i` could overflow.
      if (i == std::numeric_limits<std::int32_t>::max())
        core::fatal("imports: can't get no conflict name");
      std::string cand = name + std::to_string(i);
      if (taken.insert(cand).second) {
        name = std::move(cand);
        // The qualifier no longer matches the package's declared name, so the import has to spell
        // it out.
        is_explicit = true;
        break;
      }
    }
  }
  // Qualifier and import spec are taken from the same settled entry, so the code and its import
  // agree on the name.
  for (auto& [path, entry] : planned) {
    out.names.insert_or_assign(prod(path), entry.first);
    out.new_imports.push_back(
        NewImport{path, entry.second ? std::optional<std::string>(entry.first) : std::nullopt});
  }
  return out;
}

std::vector<ImportCandidate> pack_import_candidates(const go_proj::GoProjSnapshot& snap,
                                                    std::span<const std::string> paths) {
  // Sorted, duplicates kept (a multiset spares this file the algorithm header).
  const std::multiset<std::string> sorted(paths.begin(), paths.end());
  std::vector<ImportCandidate> out;
  // A repeated path yields a repeated candidate, which the planner folds into one entry because it
  // keys them by path.
  for (const std::string& path : sorted) {
    if (path == "builtin") continue;
    auto pack = go_query::loaded_pack(snap, prod(path));
    if (!pack) continue;
    out.push_back(ImportCandidate{path, std::string(pack->name()), false});
  }
  return out;
}

ImportChanges plan_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                           std::span<const Def> defs, std::span<const ImportCandidate> candidates) {
  const ImportRules rules = ImportRules::of_snapshot(snap, pid);
  return calc_import_changes(pid, defs, candidates, &rules);
}

ImportChanges plan_pack_imports(const go_proj::GoProjSnapshot& snap, const GoPackId& pid,
                                std::span<const Def> defs, std::span<const std::string> paths) {
  const std::vector<ImportCandidate> cands = pack_import_candidates(snap, paths);
  const ImportRules rules = ImportRules::of_snapshot(snap, pid);
  ImportChanges plan = calc_import_changes(pid, defs, cands, &rules);
  // A path without a production package gives no candidate; one that only test files declare
  // is still refused, so that the caller says why it cannot write the code.
  const std::multiset<std::string> sorted(paths.begin(), paths.end());
  // Refused candidates are missing from the names too and get checked again here. The TestOnly
  // filter keeps them from being listed twice, since check gives that reason only when it finds no
  // production package.
  for (const std::string& path : sorted)
    if (!plan.names.contains(prod(path)))
      if (auto r = rules.check(path); r && r->why == ImportRefusal::TestOnly)
        plan.refused.push_back(std::move(*r));
  return plan;
}

}  // namespace qelvish::go_code_mods
