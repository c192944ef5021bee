#pragma once
// Small in-memory packages for the index tests: files given as (name, text), made under
// file:///w/<path>/<name>, and a readable form of where an index entry points.

#include <string>
#include <utility>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_proj::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

inline go_lang::GoPack make_pack(const Files& files, std::string name = "p",
                                 go_lang::GoPackId id = {"example.com/p",
                                                         go_lang::GoPackKind::Prod}) {
  std::vector<go_lang::GoFile> fs;
  for (const auto& [file, text] : files)
    fs.push_back(go_lang::GoFile::make(url::Url::parse_own("file:///w/p/" + file),
                                       core::make_shared_str(text)));
  return go_lang::GoPack::make(std::move(id), std::move(name), std::move(fs));
}

// "file:Kind" of a node of the package: the file name and the node kind (a token as 'Id').
inline std::string node_where(const go_lang::GoPack& pack, const url::Url& u, core::NodeId id) {
  auto n = pack.node_at(u, id);
  if (!n) return u.last_segment() + ":<none>";
  const core::NodeKind k = n->kind();
  const std::string kind =
      k.is_token() ? "'" + std::string(go_lang::token_kind_name(go_lang::GoTokenKind(k.kind))) + "'"
                   : std::string(go_lang::node_kind_name(go_lang::GoNodeKind(k.kind)));
  return u.last_segment() + ":" + kind;
}

}  // namespace qelvish::go_proj::testing
