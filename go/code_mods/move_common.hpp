#pragma once
// What moving declarations and moving files share.
//
// find_moved_refs finds every reference in the project to package-level declarations that are
// about to move (variables and constants, functions, types, aliases; fields and methods are
// never searched, so a move never rewrites a selector), one batch search per declaring package.
// References inside the moved code itself are reported too; callers filter them.
//
// move_import_candidates names the packages that rewritten code refers to, for the import
// planner: packages the move itself copies or creates are named from those copies first, the
// rest from the project's stubs (moving declarations) or from move_files_stub (moving files,
// which also knows the packages the move creates).
//
// ref_in_pack_copy maps a reference found in a shared tree onto the same node of an editable
// copy of its package (node ids are kept by GoPack::convert_to_st).
//
// Nothing here edits a tree or the project.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "go/code_mods/imports.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_code_mods {

using go_proj::find::ExtRefTarget;

// Package id -> the editable copy of every package a refactoring copied and edited.
using ChangedPacks = std::map<GoPackId, go_lang::StGoPack>;
// Package id -> package, for the packages a move copies or creates.
using OwnPacks = std::map<GoPackId, go_lang::StGoPack>;

// One reference to a moved declaration: the declaration as it was requested, and the
// referring identifier with its package and file (shared trees).
struct MovedRef {
  ExtRefTarget target;
  go_lang::NodeCtx node;
};

// Two ids denote one Go package when the paths agree and both or neither are external test
// packages (a package and its in-package tests are one package).
bool same_go_pack(const GoPackId& a, const GoPackId& b);

// The word by which messages name the kind of a declaration ("Ty", "TyAlias", "StructField",
// "Var", "Func", "Method").
std::string_view ext_kind_word(ExtRefTarget::Kind k);

// Every reference to the targets of kinds Ty, TyAlias, Var and Func, in no defined order; fields
// and methods among the targets are skipped without a look-up. A searched target that the
// snapshot does not have is a broken invariant of the caller (fatal "move_common: can't find_ext:
// <Kind>. found_any=<bool>"); missing_moved_decl checks for one first. Equal targets are
// searched once. Fails when a search does (a possible reference in a skipped function body).
std::expected<std::vector<MovedRef>, core::Error> find_moved_refs(
    const go_proj::GoProjSnapshot& snap, const std::vector<ExtRefTarget>& targets);

// The first of the targets that find_moved_refs would search and the snapshot does not declare;
// none when it declares them all.
std::optional<ExtRefTarget> missing_moved_decl(const go_proj::GoProjSnapshot& snap,
                                               const std::vector<ExtRefTarget>& targets);

// The import candidates of the packages `pids` (one per package; `explicit` false), for moving
// declarations: named from `own` first, then "builtin" from the universe, else from the
// project's stubs. A package that has no name anywhere is a broken invariant of the caller
// (fatal "move_common: there should be a name for <pid>"). Packages that `known` already
// names (under their Prod id) are skipped; the planner skips them too, so `known` may be empty.
std::vector<ImportCandidate> move_import_candidates(const go_proj::GoProjSnapshot& snap,
                                                    const std::set<GoPackId>& pids,
                                                    const OwnPacks& own,
                                                    const PackNames& known = {});

// The stubs of a file move: the project's stubs, "builtin" from the universe, and an empty stub
// (named like the package) for each package among `created` that the project does not have yet.
class MoveFilesStubs final : public go_ty::StubProvider {
 public:
  MoveFilesStubs(go_proj::GoProjSnapshot snap, OwnPacks created)
      : snap_(std::move(snap)), created_(std::move(created)) {}
  std::shared_ptr<const go_ty::Stub> get_stub(const GoPackId& id) const override;
  const go_proj::GoProjSnapshot& snapshot() const { return snap_; }
  const OwnPacks& created() const { return created_; }

 private:
  go_proj::GoProjSnapshot snap_;
  OwnPacks created_;
};

// The stub of `id` for a file move (see MoveFilesStubs); none when nothing knows the package.
std::shared_ptr<const go_ty::Stub> move_files_stub(const go_proj::GoProjSnapshot& snap,
                                                   const OwnPacks& created, const GoPackId& id);

// move_import_candidates for moving files: names from `own`, then from move_files_stub.
std::vector<ImportCandidate> move_files_import_candidates(const MoveFilesStubs& stubs,
                                                          const std::set<GoPackId>& pids,
                                                          const OwnPacks& own,
                                                          const PackNames& known = {});

// The node of `ref` in `copy` (an editable copy of its package): none when the copy is another
// package (path and kind), lacks the file, or the node is no longer live there.
std::optional<go_lang::StNodeCtx> ref_in_pack_copy(const go_lang::NodeCtx& ref,
                                                   const go_lang::StGoPack& copy);

}  // namespace qelvish::go_code_mods
