#pragma once
// Moving top-level declarations to another Go file: which declarations can move, the "move..."
// lens over each, and the command the lens runs.
//
// A movable declaration is a type definition or alias (one per type spec), a var or const
// declaration (one for the whole declaration, named by its first name, its label listing all),
// or a function or method whose receiver can be read. Imports, the package clause and broken
// fragments never move. The lens is offered only in packages of the workspace's own modules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "go/lang_server/handlers/overlays/common.hpp"

namespace qelvish::go_ls::handlers::overlays {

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

// "move..." ("zorvantic.move.decl" with [document URL, target]) over every movable declaration.
void provide_move_decl_overlays(const LensCtx& cx, LensSink& sink);

}  // namespace qelvish::go_ls::handlers::overlays
