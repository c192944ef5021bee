#include "go/code_mods/move_refs.hpp"

#include <functional>
#include <map>
#include <set>

#include "core/core/base/algo.hpp"
#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/pack_use.hpp"
#include "go/code_mods/pass_var_rename.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/fmt/format.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/pack_data.hpp"

namespace qelvish::go_code_mods {

using K = ExtRefTarget::Kind;

namespace {

bool is_pack_level(K k) {
  return k == K::Ty || k == K::TyAlias || k == K::Var || k == K::Func;
}

std::string_view kind_letter(GoPackKind k) {
  switch (k) {
    case GoPackKind::Prod:
      return "p";
    case GoPackKind::Test:
      return "t";
    case GoPackKind::TestPack:
      return "tp";
    case GoPackKind::Anon:
      break;
  }
  return "?";
}

// One reference to rewrite: the declaration before and after the move, and where it is.
struct Update {
  ExtRefTarget old_target;
  ExtRefTarget new_target;
  go_lang::NodeCtx ref;
};

// What the two entries supply to the shared steps.
struct Instance {
  const go_proj::GoProjSnapshot& snap;
  ChangedPacks& packs;
  const go_ty::StubProvider& stubs;
  // The import candidates of the packages a file now refers to.
  std::function<std::vector<ImportCandidate>(const std::set<GoPackId>&)> candidates;
  // Names that the destination declares after the move beyond the snapshot's (none for a
  // file move, whose moved files keep the references among them).
  std::vector<std::string> moved_names;
};

// The copy of package `pid` in `packs`, made from the snapshot on first use.
const go_lang::StGoPack& pack_copy(const Instance& in, const GoPackId& pid) {
  if (auto it = in.packs.find(pid); it != in.packs.end()) return it->second;
  auto data = go_proj::snap_pack(in.snap, pid);
  if (!data || !data->pack) core::fatal("move_refs: no package " + pid.to_string());
  return in.packs.emplace(pid, data->pack->convert_to_st()).first->second;
}

// The definitions at file level of referring files of package `pid` (their imports and the
// package's names), one list per URL, from one resolution of the package.
std::vector<std::vector<Def>> file_defs(const Instance& in, const GoPackId& pid,
                                        const std::vector<url::Url>& urls) {
  std::vector<std::vector<Def>> out(urls.size());
  if (auto data = go_proj::snap_pack(in.snap, pid); data && data->pack) {
    std::vector<go_lang::GoFile> files;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < urls.size(); ++i)
      if (auto file = data->pack->file_by_url(urls[i])) {
        files.push_back(*file);
        at.push_back(i);
      }
    auto defs = collect_scope_names(in.stubs, *data->pack, files);
    for (std::size_t j = 0; j < at.size(); ++j) out[at[j]] = std::move(defs[j]);
  }
  const go_ty::BasicPackId<std::string> owner{pid.path, pid.kind};
  for (std::vector<Def>& defs : out)
    for (const std::string& n : in.moved_names) defs.push_back(Def::Func{owner, n});
  return out;
}

// One referring file of a package being rewritten: what the rewrite needs, worked out on the
// unedited copy.
struct FileWork {
  url::Url url;
  std::vector<Update> updates;
  std::optional<core::StNode> root;  // set once the package is copied
  std::vector<StPackUse> uses;
  std::vector<Def> defs;
  ImportChanges plan;
  std::vector<StReservation> reservations;
  // The top-level declarations that hold a reservation: the renames stay inside them.
  std::set<core::NodeId> reserved_decls;
  std::vector<std::string> qualifiers;
  RenameMap renames;
};

// The uses, import plan, qualifiers and reservations of one file (no tree is changed).
std::expected<void, core::Error> plan_file(const Instance& in, const go_lang::StGoPack& copy,
                                           FileWork& w) {
  std::set<GoPackId> new_pids;
  for (const Update& u : w.updates) {
    auto node = ref_in_pack_copy(u.ref, copy);
    if (!node) core::fatal("move_refs: a reference has no node in the copy");
    auto use = pack_use_at_id(node->node, u.old_target);
    // A reference the rewrite cannot spell (no plain or qualified name) refuses the move.
    if (!use)
      return std::unexpected(core::Error("move_refs: can't rewrite the reference to " +
                                         u.old_target.name + " in " + w.url.last_segment()));
    w.uses.push_back(std::move(*use));
    new_pids.insert(u.new_target.pid);
  }
  w.plan = calc_import_changes(copy.pid(), w.defs, in.candidates(new_pids));
  for (std::size_t i = 0; i < w.updates.size(); ++i) {
    const GoPackId& pid = w.updates[i].new_target.pid;
    const std::string* q = planned_qualifier(w.plan, pid);
    if (!q)
      return std::unexpected(
          core::Error("move_common: pass_vars: can't get pack var for pid. k = " +
                      std::string(kind_letter(pid.kind))));
    // Members reached through a dot import are written bare.
    const std::string qual = *q == "." ? std::string() : *q;
    if (auto scope = scope_of(w.uses[i].node)) {
      w.reservations.push_back(
          StReservation{std::move(*scope), {qual.empty() ? w.updates[i].new_target.name : qual}});
      if (auto top = top_level_decl_of(w.uses[i].node)) w.reserved_decls.insert(top->id());
    }
    w.qualifiers.push_back(qual);
  }
  return {};
}

// The top-level declarations of the file that hold a reservation, in file order. Only they need
// scopes and checking: a local and every use of it lie in one declaration.
std::vector<core::StNode> reserved_decls(const FileWork& w) {
  std::vector<core::StNode> out;
  if (auto first = w.root->first_child())
    for (core::StNode& d : collect_file_decls(w.root->model(), first->id()))
      if (w.reserved_decls.contains(d.id())) out.push_back(std::move(d));
  return out;
}

// Rewrites the referring files of one package (`works`, all of package `pid`). The package is
// resolved and checked once for all its files: every file is planned and its renames found
// before any tree changes, then the files are edited, then their imports are cleaned together.
std::expected<void, core::Error> update_pack(const Instance& in, const GoPackId& pid,
                                             std::vector<FileWork>& works) {
  const go_lang::StGoPack& copy = pack_copy(in, pid);
  std::vector<url::Url> urls;
  for (FileWork& w : works) {
    auto file = copy.file_by_url(w.url);
    if (!file) core::fatal("move_refs: the copy has no file " + std::string(w.url.as_str()));
    w.root.emplace(file->ast());
    urls.push_back(w.url);
  }
  std::vector<std::vector<Def>> defs = file_defs(in, pid, urls);
  for (std::size_t i = 0; i < works.size(); ++i) {
    works[i].defs = std::move(defs[i]);
    if (auto r = plan_file(in, copy, works[i]); !r) return r;
  }

  std::vector<core::StNode> decls;
  for (const FileWork& w : works)
    for (core::StNode& d : reserved_decls(w)) decls.push_back(std::move(d));
  if (!decls.empty()) {
    // The shared state reads the trees: it is gone before they are edited.
    StRenamePackState state(in.stubs, copy, decls);
    for (FileWork& w : works) {
      if (w.reservations.empty()) continue;
      StRenamePassInput pass{&in.stubs, copy, reserved_decls(w), w.defs, std::move(w.reservations)};
      w.renames = collect_var_renames(pass, state);
    }
  }

  std::vector<std::vector<core::StNode>> reprint(works.size());
  for (std::size_t i = 0; i < works.size(); ++i) {
    FileWork& w = works[i];
    apply_renames(w.root->model(), w.renames);
    for (std::size_t j = 0; j < w.updates.size(); ++j) {
      set_pack(w.uses[j], w.qualifiers[j], w.updates[j].new_target.pid);
      if (w.updates[j].new_target.name != w.updates[j].old_target.name)
        set_name(w.uses[j], w.updates[j].new_target.name);
      // A longer or shorter name moves what is aligned after it (a field's trailing comment):
      // its declaration is laid out again.
      if (auto top = top_level_decl_of(w.uses[j].node);
          top && std::find(reprint[i].begin(), reprint[i].end(), *top) == reprint[i].end())
        reprint[i].push_back(*top);
    }
    if (auto decl = add_imports(*w.root, std::move(w.plan.new_imports)))
      reprint[i].push_back(decl->node());
  }
  update_imports(in.stubs, copy, urls, reprint);
  for (std::size_t i = 0; i < works.size(); ++i)
    if (auto laid = go_fmt::format_node(*works[i].root, reprint[i]); !laid)
      return std::unexpected(core::Error("move_refs: " + laid.error().message));
  return {};
}

// The shared steps: every update grouped by its file, the files grouped by their package, each
// package rewritten once.
std::expected<void, core::Error> run_updates(const Instance& in, std::vector<Update> updates) {
  std::map<std::pair<GoPackId, std::string>, std::vector<Update>> groups;
  for (Update& u : updates) {
    if (!is_pack_level(u.old_target.kind)) continue;
    auto key = std::pair{u.ref.pack.pid(), std::string(u.ref.file.url().as_str())};
    groups[std::move(key)].push_back(std::move(u));
  }
  for (auto it = groups.begin(); it != groups.end();) {
    const GoPackId pid = it->first.first;
    std::vector<FileWork> works;
    for (; it != groups.end() && it->first.first == pid; ++it) {
      url::Url url = it->second.front().ref.file.url();
      works.push_back(FileWork{std::move(url), std::move(it->second), {}, {}, {}, {}, {}, {}, {}});
    }
    if (auto r = update_pack(in, pid, works); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<ChangedPacks, core::Error> update_moved_refs(const go_proj::GoProjSnapshot& snap,
                                                           const OwnPacks& target_packs,
                                                           std::string_view target_path,
                                                           std::vector<MovedRef>&& refs,
                                                           const std::set<url::Url>& moved_files) {
  ChangedPacks packs;
  const MoveFilesStubs stubs(snap, target_packs);
  std::vector<Update> updates;
  for (MovedRef& r : refs) {
    if (moved_files.contains(r.node.file.url()) || !is_pack_level(r.target.kind)) continue;
    auto found = go_proj::find::find_ext_ref_target(snap, r.target);
    if (!found) core::fatal("move_files: can't find target to update");
    ExtRefTarget moved = r.target;
    moved.pid = GoPackId{std::string(target_path), found->decl.pack.pid().kind};
    updates.push_back(Update{std::move(r.target), std::move(moved), std::move(r.node)});
  }
  Instance in{snap,
              packs,
              stubs,
              [&](const std::set<GoPackId>& pids) {
                return move_files_import_candidates(stubs, pids, target_packs);
              },
              {}};
  if (auto r = run_updates(in, std::move(updates)); !r) return std::unexpected(r.error());
  return packs;
}

std::expected<void, core::Error> update_moved_decl_refs(const go_proj::GoProjSnapshot& snap,
                                                        ChangedPacks& packs,
                                                        std::vector<MovedRef>&& refs,
                                                        const GoPackId& target) {
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  std::vector<Update> updates;
  std::vector<std::string> names;
  for (MovedRef& r : refs) {
    if (!is_pack_level(r.target.kind)) continue;
    ExtRefTarget moved = r.target;
    moved.pid = target;
    names.push_back(moved.name);
    updates.push_back(Update{std::move(r.target), std::move(moved), std::move(r.node)});
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  Instance in{
      snap, packs, stubs,
      [&](const std::set<GoPackId>& pids) { return move_import_candidates(snap, pids, packs); },
      std::move(names)};
  return run_updates(in, std::move(updates));
}

}  // namespace qelvish::go_code_mods
