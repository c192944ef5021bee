/*
 * Files each deprecation note that the declaration walk yields, struct fields included, under its
 * full DeclKey, and looks notes up by the same key.
 */
#include "go/proj/idxs/depr.hpp"

#include "go/lang/comment_text/comment_text.hpp"
#include "go/proj/idxs/decl_walk.hpp"

namespace qelvish::go_proj {

DeprIdx DeprIdx::build(go_lang::GoPack pack) {
  DeprIdx idx;
  decl_walk::walk(
      pack, true, [](const core::RawNode& n) { return go_lang::comment_text::doc_text(n); },
      [&](DeclKey k, std::string text) {
        idx.notes.insert_or_assign(std::move(k), std::move(text));
      });
  // Gives back spare capacity once the inserts are done.
  idx.notes.rehash(0);
  return idx;
}

const std::string* DeprIdx::find(const DeclKey& k) const {
  auto it = notes.find(k);
  return it == notes.end() ? nullptr : &it->second;
}

}  // namespace qelvish::go_proj
