#include "go/proj/idxs/doc.hpp"

#include "go/proj/idxs/decl_walk.hpp"

namespace qelvish::go_proj {

DocIdx DocIdx::build(go_lang::GoPack pack) {
  DocIdx idx;
  decl_walk::walk(
      pack, false, [](const core::RawNode& n) { return doc_block_text(n); },
      [&](DeclKey k, std::string text) {
        idx.docs.insert_or_assign(std::move(k), std::move(text));
      });
  return idx;
}

const std::string* DocIdx::find(const DeclKey& k) const {
  auto it = docs.find(k);
  return it == docs.end() ? nullptr : &it->second;
}

}  // namespace qelvish::go_proj
