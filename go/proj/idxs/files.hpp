#pragma once
// What every file index of a package reads: the package's files in URL order, less those whose
// package clause names another package (a foo_test file beside package foo), each with its
// syntax tree (parsed on first use under the file's lock, then read without locks). Indexes of
// declarations read only the files the build configuration builds; the indexes that a search
// reads (identifiers, imports) read every file, so that a search finds uses in every
// configuration.

#include <memory>
#include <optional>
#include <string>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_proj {

using go_lang::GoPackId;

// Calls f(file, root) for every file of `pack` whose package name is the package's.
template <typename F>
void for_each_pack_file(const go_lang::GoPack& pack, F&& f) {
  for (const go_lang::GoFile& file : pack.files()) {
    if (file.pack_name() != pack.name()) continue;
    const core::RawNode root = file.ast();
    f(file, root);
  }
}

// The same over the files that are checked together: those the build configuration builds.
template <typename F>
void for_each_built_file(const go_lang::GoPack& pack, F&& f) {
  for (const go_lang::GoFile& file : pack.files()) {
    if (!pack.counts(file)) continue;
    const core::RawNode root = file.ast();
    f(file, root);
  }
}

// A fresh shared copy of a package id, the owner under which the project maps file an index.
inline std::shared_ptr<const GoPackId> share_pack_id(const GoPackId& id) {
  return std::make_shared<const GoPackId>(id);
}

// The documentation text of a node: the comments directly above it (no blank line between),
// in source order, with the markers "//", "/*" and "*/" removed and their lines joined with
// line feeds; none when there is no such comment.
std::optional<std::string> doc_block_text(const core::RawNode& node);

}  // namespace qelvish::go_proj
