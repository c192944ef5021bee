#pragma once
// Moving top-level declarations to another Go file: which declarations can move, the "move..."
// lens over each, and the command the lens runs.
//
// A movable declaration is a type definition or alias (one per type spec), a var or const
// declaration (one for the whole declaration, named by its first name, its label listing all),
// or a function or method whose receiver can be read. Imports, the package clause and broken
// fragments never move. The lens is offered only in packages of the workspace's own modules.
//
// The command ("zorvantic.move.decl") holds a dialogue in one chooser: what moves (the clicked
// declaration, the methods of a clicked type declared in the same document, or any selection of
// the document's movable declarations), into which package of the workspace's own modules, and
// into which of its Go files (never the document itself). The chosen file gets the declarations
// through move_decls; the edits go to the editor checked against the versions the command
// started from, then the editor is moved to the first moved declaration.
//
// Dismissing the main list (or the editor answering it with an error or null) ends the command
// with nothing changed; dismissing a sub-list returns to the main list. A move that move_decls
// refuses, or one out of a file that is not the workspace's or not part of the build, changes
// nothing and answers a refusal (-32803) with the reason, which the command layer shows the user
// (window/showMessage) and logs at INFO. Edits that cannot be
// delivered (a document changed meanwhile, the editor not applying them) answer an error, and so
// does an answer naming a value the list did not offer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/overlays/common.hpp"

namespace qelvish::go_ls::lenses::overlays {

struct MovableDecl {
  // Icon prefix and name(s), as the item selection of the move command shows it.
  std::string label;
  // Functions and methods: receiver text, a blank, then the signature text (each part only
  // when the declaration has it). None for other declarations.
  std::optional<std::string> detail;
  ExtRefTarget target;
  // The text span the lens sits on: a type spec, a function declaration, or the first name of
  // a var or const declaration.
  std::uint32_t start = 0;
  std::uint32_t len = 0;
};

// The movable declarations of one top-level declaration node of package `pid`, in source order.
std::vector<MovableDecl> collect_movable_decls(const core::RawNode& decl,
                                               const go_lang::GoPackId& pid);
// The movable declarations of a file, declaration after declaration.
std::vector<MovableDecl> file_movable_decls(const core::RawNode& root,
                                            const go_lang::GoPackId& pid);

// "move..." ("zorvantic.move.decl" with [document URL, target, offset of the lens's
// declaration]) over every movable declaration.
void provide_move_decl_overlays(const LensCtx& cx, LensSink& sink);

// The package declarations go to: an import path, and whether it is the external test package
// of that path. JSON {"path", "testPack"}.
struct TargetPack {
  std::string path;
  bool test_pack = false;

  friend auto operator<=>(const TargetPack&, const TargetPack&) = default;
};

// The loaded packages of a target of the workspace's own modules: the external test package, or
// the package of the path and its in-package test variant (each when the snapshot has it).
std::vector<go_lang::GoPack> packs_for_target(const GoProjSnapshot& snap, const TargetPack& t);

// The files of `packs` a declaration of the document can move to: those whose package clause
// names their package, never the document's own file, and files the build leaves out only when
// the document is left out too; in package order and file order.
std::vector<go_lang::GoFile> move_candidate_files(const handlers::DocCtx& doc,
                                                  const std::vector<go_lang::GoPack>& packs);

// The dialogue and the move; null after a move or a dismissal, a refusal with its reason. `at`
// is the place of the target's declaration in the document, when the command names one: of
// several declarations that share the target's name, that one moves.
CmdAnswer move_decl_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                        const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                        const ExtRefTarget& target, std::optional<std::uint32_t> at = std::nullopt);

}  // namespace qelvish::go_ls::lenses::overlays
