#include "go/code_mods/move_refs.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include "go/code_mods/adapt_frag.hpp"
#include "go/code_mods/pack_use.hpp"
#include "go/code_mods/pass_var_rename.hpp"
#include "go/code_mods/scope_names.hpp"
#include "go/fmt/format.hpp"
#include "go/proj/find/target_finder.hpp"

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
  std::function<std::vector<ImportCandidate>(const absl::flat_hash_set<GoPackId>&)> candidates;
  // Names that the destination declares after the move beyond the snapshot's (none for a
  // file move, whose moved files keep the references among them).
  std::vector<std::string> moved_names;
};

// The copy of package `pid` in `packs`, made from the snapshot on first use.
const go_lang::StGoPack& pack_copy(const Instance& in, const GoPackId& pid) {
  if (auto it = in.packs.find(pid); it != in.packs.end()) return it->second;
  auto data = in.snap.packs.get(pid);
  if (!data || !data->pack) core::fatal("move_refs: no package " + pid.to_string());
  return in.packs.emplace(pid, data->pack->convert_to_st()).first->second;
}

// The definitions at file level of the referring file (its imports and its package's names).
std::vector<Def> file_defs(const Instance& in, const GoPackId& pid, const url::Url& url) {
  std::vector<Def> out;
  if (auto data = in.snap.packs.get(pid); data && data->pack)
    if (auto file = data->pack->file_by_url(url))
      out = collect_scope_names(in.stubs, *data->pack, *file);
  const go_ty::BasicPackId<std::string> owner{pid.path, pid.kind};
  for (const std::string& n : in.moved_names) out.push_back(Def::Func{owner, n});
  return out;
}

// Rewrites one referring file of `copy`; the updates all lie in it.
std::expected<void, core::Error> update_file(const Instance& in, const go_lang::StGoPack& copy,
                                             const url::Url& url,
                                             const std::vector<Update>& updates) {
  auto file = copy.file_by_url(url);
  if (!file) core::fatal("move_refs: the copy has no file " + std::string(url.as_str()));
  std::vector<StPackUse> uses;
  absl::flat_hash_set<GoPackId> new_pids;
  for (const Update& u : updates) {
    auto node = ref_in_pack_copy(u.ref, copy);
    if (!node) core::fatal("move_refs: a reference has no node in the copy");
    auto use = pack_use_at_id(node->node, u.old_target);
    if (!use) core::fatal("move_refs: a reference is no use of its declaration");
    uses.push_back(std::move(*use));
    new_pids.insert(u.new_target.pid);
  }
  const std::vector<Def> defs = file_defs(in, copy.pid(), url);
  ImportChanges plan = calc_import_changes(copy.pid(), defs, in.candidates(new_pids));

  std::vector<StReservation> reservations;
  std::vector<std::string> qualifiers;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const GoPackId& pid = updates[i].new_target.pid;
    const std::string* q = planned_qualifier(plan, pid);
    if (!q)
      return std::unexpected(
          core::Error("move_common: pass_vars: can't get pack var for pid. k = " +
                      std::string(kind_letter(pid.kind))));
    qualifiers.push_back(*q);
    if (auto scope = scope_of(uses[i].node))
      reservations.push_back(
          StReservation{std::move(*scope), {q->empty() ? updates[i].new_target.name : *q}});
  }

  const core::StNode root = file->ast();
  const core::StModel& tree = root.model();
  if (!reservations.empty()) {
    StRenamePassInput pass{&in.stubs, copy, {}, defs, std::move(reservations)};
    if (auto first = root.first_child()) pass.decls = collect_file_decls(tree, first->id());
    apply_renames(tree, collect_var_renames(pass));
  }
  for (std::size_t i = 0; i < updates.size(); ++i) {
    set_pack(uses[i], qualifiers[i], updates[i].new_target.pid);
    if (updates[i].new_target.name != updates[i].old_target.name)
      set_name(uses[i], updates[i].new_target.name);
  }
  std::vector<core::StNode> reprint;
  if (auto decl = add_imports(root, std::move(plan.new_imports))) reprint.push_back(decl->node());
  update_imports(in.stubs, copy, url, reprint);
  if (auto laid = go_fmt::format_node(root, reprint); !laid)
    return std::unexpected(core::Error("move_refs: " + laid.error().message));
  return {};
}

// The shared steps: every update grouped by its file, each file rewritten once.
std::expected<void, core::Error> run_updates(const Instance& in, std::vector<Update> updates) {
  std::map<std::pair<GoPackId, std::string>, std::vector<Update>> groups;
  for (Update& u : updates) {
    if (!is_pack_level(u.old_target.kind)) continue;
    auto key = std::pair{u.ref.pack.pid(), std::string(u.ref.file.url().as_str())};
    groups[std::move(key)].push_back(std::move(u));
  }
  for (auto& [key, group] : groups) {
    const go_lang::StGoPack& copy = pack_copy(in, key.first);
    if (auto r = update_file(in, copy, group.front().ref.file.url(), group); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<ChangedPacks, core::Error> update_moved_refs(
    const go_proj::GoProjSnapshot& snap, const OwnPacks& target_packs, std::string_view target_path,
    std::vector<MovedRef>&& refs, const absl::flat_hash_set<url::Url>& moved_files) {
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
  Instance in{snap, packs, stubs,
              [&](const absl::flat_hash_set<GoPackId>& pids) {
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
  Instance in{snap, packs, stubs,
              [&](const absl::flat_hash_set<GoPackId>& pids) {
                return move_import_candidates(snap, pids, packs);
              },
              std::move(names)};
  return run_updates(in, std::move(updates));
}

}  // namespace qelvish::go_code_mods
