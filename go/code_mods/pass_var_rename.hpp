#pragma once
// The rename pass: makes room for code written into a function. Every local declaration whose
// name is reserved at its scope (a qualifier or a bare name the inserted code uses) gets a fresh
// name, at its declaring token and at every identifier that resolves to it; fresh names are
// chosen so that the renaming itself captures nothing (a name already visible is never picked,
// and a nested declaration that would hide a renamed one gets a fresh name in its turn).
//
// collect_var_renames analyses and changes no tree; apply_renames writes the result into an
// editable tree whose node ids are those of the analysed tree (the tree itself, or an editable
// copy of the analysed shared tree made before any edit).
//
// Fresh names: a name ending in 1 to 3 digits continues the number (n2 -> n3, x09 -> x10);
// otherwise the base itself, then base1, base2 ... The first candidate that is neither a kept
// name, nor a name of an enclosing scope's declaration, nor reserved, nor given in the same scope
// is taken.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "go/code_mods/imports.hpp"
#include "go/code_mods/pack_use.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/ty/resolve/scope_event.hpp"

namespace qelvish::go_code_mods {

// Name token id -> its new text.
using RenameMap = std::map<core::NodeId, std::string>;

// Names that must not be declared in `scope` nor in any scope around it within its function.
template <typename L>
struct BasicReservation {
  go_ty::ScopeKey<typename L::Node> scope;
  std::vector<std::string> names;
};

template <typename L>
struct BasicRenamePassInput {
  const go_ty::StubProvider* stubs = nullptr;
  go_lang::BasicGoPack<L> pack;
  // Top-level declarations of one file of the package; only function declarations hold scopes.
  std::vector<typename L::Node> decls;
  // Definitions outside the analysed scopes that the inserted code refers to (only their names
  // count: no declaration is renamed to one of them).
  std::vector<Def> kept_targets;
  std::vector<BasicReservation<L>> reservations;
};

using Reservation = BasicReservation<core::SharedLayer>;
using RenamePassInput = BasicRenamePassInput<core::SharedLayer>;
using StReservation = BasicReservation<core::StLayer>;
using StRenamePassInput = BasicRenamePassInput<core::StLayer>;

// The renames over the shared trees of the package (ids of the analysed file's tree).
RenameMap collect_var_renames(const RenamePassInput& in);
// The same over an editable package.
RenameMap collect_var_renames(const StRenamePassInput& in);

// The package-wide part of the pass over an editable package (the scope table of the functions
// among `decls` and the package checked around `decls`), built once and shared by the passes over
// several files of the package: each input's `pack` is this package and its `decls` are among
// `decls`. The results equal those of separate passes; no tree may change while it lives.
class StRenamePackState {
 public:
  StRenamePackState(const go_ty::StubProvider& stubs, const go_lang::StGoPack& pack,
                    const std::vector<core::StNode>& decls);
  ~StRenamePackState();
  StRenamePackState(const StRenamePackState&) = delete;
  StRenamePackState& operator=(const StRenamePackState&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend RenameMap collect_var_renames(const StRenamePassInput& in, StRenamePackState& state);
};

// collect_var_renames with the shared package state.
RenameMap collect_var_renames(const StRenamePassInput& in, StRenamePackState& state);

// The renames that keep `names` free at the node `at` (inside top-level declaration
// `top_decl` of the node's file): reserved from the scope holding the node outwards. A node at
// file level needs no renames (empty map).
RenameMap collect_var_renames_at(const go_ty::StubProvider& stubs, const go_lang::NodeCtx& at,
                                 const core::RawNode& top_decl, std::vector<Def> kept_targets,
                                 std::vector<std::string> names);

// One package-member use of a file that moves to another package, with the package the use
// names after the move.
struct FileUse {
  PackUse use;
  GoPackId import_pid;
};

// The renames that make room in a whole file moving into another package (`file` of `pack`, as
// the snapshot holds them): every use reserves, from the scope around it outwards, the name it
// will be written with (the plan's qualifier of its package, or the member's own name when it
// is written bare). Uses at file level, and uses of a package `plan` does not name, reserve
// nothing. `kept_targets` are the names visible at file level in the destination package.
RenameMap collect_file_var_renames(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                   const go_lang::GoFile& file, std::vector<Def> kept_targets,
                                   const std::vector<FileUse>& uses, const ImportChanges& plan);

// Node ids of a copied subtree: original id -> id of its copy.
using CopyMap = std::map<core::NodeId, core::NodeId>;

// The copy of node `id`; a node the copy lacks is a broken invariant ("no entry found for key").
core::NodeId copy_of(const CopyMap& copies, core::NodeId id);
// The renames of the original tree, keyed by the ids of the copies.
RenameMap renames_in_copy(const RenameMap& renames, const CopyMap& copies);

// Sets the text of every token the map names. An id that names no node of the tree is a broken
// invariant of the caller.
void apply_renames(const core::StModel& tree, const RenameMap& renames);

// The top-level declarations of a file tree from `start` (a child of the file root) on, in
// order; none without a tree or a start.
std::vector<core::StNode> collect_file_decls(const std::optional<core::StModel>& tree,
                                             core::NodeId start);

// The scope holding a node of a function (the scope whose names are visible at it); none at
// file level.
template <typename N>
std::optional<go_ty::ScopeKey<N>> scope_of(const N& node) {
  auto ev = go_ty::scope_event_before(node, false, false);
  if (!ev) return std::nullopt;
  if (auto* k = std::get_if<go_ty::ScopeKey<N>>(&*ev)) return *k;
  return std::nullopt;
}

}  // namespace qelvish::go_code_mods
