/*
 * Supplies the look-ups that a move needs before it rewrites code: where the moving declarations
 * are referenced, what the packages in the rewritten code are called, and which node of an
 * editable copy matches a reference. find_moved_refs ends in a fatal error on a searched target
 * that the snapshot lacks, so missing_moved_decl has to be asked first. The two candidate
 * functions share one template and differ only in where a name comes from when the move's own
 * packages do not give it.
 */
#include "go/code_mods/move_common.hpp"

#include <map>
#include <set>

#include "core/core/base/fatal.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_code_mods {

namespace find = go_proj::find;
using K = ExtRefTarget::Kind;

bool same_go_pack(const GoPackId& a, const GoPackId& b) {
  return a.path == b.path && (a.kind == GoPackKind::TestPack) == (b.kind == GoPackKind::TestPack);
}

std::string_view ext_kind_word(K k) {
  return k == K::Field ? "StructField" : find::ext_ref_target_kind_name(k);
}

std::expected<std::vector<MovedRef>, core::Error> find_moved_refs(
    const go_proj::GoProjSnapshot& snap, const std::vector<ExtRefTarget>& targets) {
  std::vector<MovedRef> out;
  // Fields and methods are never searched, so they are not looked up either: a method whose
  // receiver type the package does not declare (broken code) has no declaration to find.
  std::vector<const ExtRefTarget*> searched;
  for (const ExtRefTarget& t : targets)
    if (t.kind != K::Field && t.kind != K::Method) searched.push_back(&t);
  if (searched.empty()) return out;
  // Serves only the fatal message below, telling a snapshot that lacks every searched target from
  // one that lacks some. It needs its own pass because the grouping loop stops at the first
  // missing target.
  bool found_any = false;
  for (const ExtRefTarget* t : searched)
    if (find::find_ext_ref_target(snap, *t)) {
      found_any = true;
      break;
    }
  // Declarations grouped by the package they were found in: one batch search per package.
  std::map<GoPackId, std::vector<ExtRefTarget>> groups;
  std::vector<GoPackId> order;
  for (const ExtRefTarget* tp : searched) {
    const ExtRefTarget& t = *tp;
    auto found = find::find_ext_ref_target(snap, t);
    if (!found)
      core::fatal("move_common: can't find_ext: " + std::string(ext_kind_word(t.kind)) +
                  ". found_any=" + (found_any ? "true" : "false"));
    const GoPackId& pid = found->decl.pack.pid();
    // `fresh` is true only at the first sighting of a package, so each enters `order` once, in the
    // order of the requested targets.
    auto [it, fresh] = groups.try_emplace(pid);
    if (fresh) order.push_back(pid);
    if (std::find(it->second.begin(), it->second.end(), t) == it->second.end())
      it->second.push_back(t);
  }
  for (const GoPackId& pid : order) {
    // Search targets, each with the requested form that names it (equal targets repeat).
    std::vector<find::RefTarget> rts;
    // Runs parallel to `rts`: index i in both stands for the same target. The pointers reach into
    // `groups`, which must not change while they are in use.
    std::vector<const ExtRefTarget*> forms;
    for (const ExtRefTarget& t : groups[pid]) {
      rts.push_back(find::to_ref_target(t, snap));
      forms.push_back(&t);
    }
    if (rts.empty()) continue;
    auto found = find::find_refs_batch_list(snap, pid, rts);
    // One failed search discards the references already gathered from earlier packages, so a
    // caller never gets a partial list.
    if (!found) return std::unexpected(std::move(found.error()));
    // Results are matched back by target value, not by position. If two requested forms convert to
    // one search target, each receives all of its nodes: an entry with 3 nodes then adds 6
    // references.
    for (const auto& [rt, nodes] : *found)
      for (std::size_t i = 0; i < rts.size(); ++i)
        if (rts[i] == rt)
          for (const go_lang::NodeCtx& n : nodes) out.push_back(MovedRef{*forms[i], n});
  }
  return out;
}

std::optional<ExtRefTarget> missing_moved_decl(const go_proj::GoProjSnapshot& snap,
                                               const std::vector<ExtRefTarget>& targets) {
  // The kind filter has to stay the same as in find_moved_refs; otherwise an answer of none would
  // no longer rule out the fatal error there.
  for (const ExtRefTarget& t : targets)
    if (t.kind != K::Field && t.kind != K::Method && !find::find_ext_ref_target(snap, t)) return t;
  return std::nullopt;
}

namespace {

std::optional<std::string> stub_name(const std::shared_ptr<const go_ty::Stub>& stub) {
  // A missing stub becomes a missing name, which `candidates` reports together with the package
  // id.
  if (!stub) return std::nullopt;
  return std::string(stub->pack_name());
}

template <typename NameOf>
std::vector<ImportCandidate> candidates(const std::set<GoPackId>& pids, const OwnPacks& own,
                                        const PackNames& known, NameOf&& name_of) {
  // Path order, so that the plan does not depend on the set's iteration order.
  std::vector<GoPackId> sorted(pids.begin(), pids.end());
  std::sort(sorted.begin(), sorted.end(), [](const GoPackId& a, const GoPackId& b) {
    return std::tie(a.path, a.kind) < std::tie(b.path, b.kind);
  });
  std::vector<ImportCandidate> out;
  for (const GoPackId& pid : sorted) {
    std::optional<std::string> name;
    if (auto it = own.find(pid); it != own.end()) name = it->second.name();
    if (!name) name = name_of(pid);
    // Comes before the `known` test, so a package without a name is fatal even when the file
    // already has a qualifier for it.
    if (!name) core::fatal("move_common: there should be a name for " + pid.to_string());
    if (known.contains(GoPackId{pid.path, GoPackKind::Prod})) continue;
    // Only the path is passed on, not the kind. Two ids with one path therefore give two
    // candidates, and since the planner keeps the last, the sort by kind fixes which name wins.
    out.push_back(ImportCandidate{pid.path, std::move(*name), false});
  }
  return out;
}

}  // namespace

std::vector<ImportCandidate> move_import_candidates(const go_proj::GoProjSnapshot& snap,
                                                    const std::set<GoPackId>& pids,
                                                    const OwnPacks& own, const PackNames& known) {
  return candidates(pids, own, known, [&](const GoPackId& pid) -> std::optional<std::string> {
    if (pid.path == "builtin" && pid.kind == GoPackKind::Prod) return stub_name(snap.universe);
    return stub_name(go_proj::snap_stored_stub(snap, pid));
  });
}

std::shared_ptr<const go_ty::Stub> move_files_stub(const go_proj::GoProjSnapshot& snap,
                                                   const OwnPacks& created, const GoPackId& id) {
  if (id.path == "builtin" && id.kind == GoPackKind::Prod) return snap.universe;
  // The stored stub has to win over `created`: the stub built below carries only a name and an id,
  // so preferring it would hide the declarations of a package the project already has.
  if (auto stub = go_proj::snap_stored_stub(snap, id)) return stub;
  if (auto it = created.find(id); it != created.end())
    return go_ty::freeze(go_ty::StubBuilder(it->second.name(), id));
  return nullptr;
}

std::shared_ptr<const go_ty::Stub> MoveFilesStubs::get_stub(const GoPackId& id) const {
  return move_files_stub(snap_, created_, id);
}

std::vector<ImportCandidate> move_files_import_candidates(const MoveFilesStubs& stubs,
                                                          const std::set<GoPackId>& pids,
                                                          const OwnPacks& own,
                                                          const PackNames& known) {
  return candidates(pids, own, known,
                    [&](const GoPackId& pid) { return stub_name(stubs.get_stub(pid)); });
}

std::optional<go_lang::StNodeCtx> ref_in_pack_copy(const go_lang::NodeCtx& ref,
                                                   const go_lang::StGoPack& copy) {
  // Compares the full id, kind included, and so is stricter than same_go_pack: a reference from
  // the in-package test variant is not mapped onto a copy of the production package.
  if (copy.pid() != ref.pack.pid()) return std::nullopt;
  auto file = copy.file_by_url(ref.file.url());
  if (!file) return std::nullopt;
  const core::StNode root = file->ast();
  // Finds the node by its id in the copy's model, which works only because the copy keeps the ids
  // of the shared tree. Being attached to the model is not enough, hence the root comparison that
  // follows.
  auto node = core::StNode::if_attached(root.model(), ref.node.id());
  // A node that an edit took out of the file is not there any more.
  if (!node || node->root().id() != root.id()) return std::nullopt;
  return go_lang::StNodeCtx{copy, std::move(*file), std::move(*node)};
}

}  // namespace qelvish::go_code_mods
