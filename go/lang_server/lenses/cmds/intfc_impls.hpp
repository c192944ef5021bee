#pragma once
// "zorvantic.show.impls": the implementations of an interface (a Ty target) or of one of its
// methods (a Method target whose type name is the interface's), from an implementation lens.
// Other targets show nothing. The result is presented by show_refs_targets under the title
// "Interface Implementations" and reported as "feature.lens.intfc-impls" (".proto" appended
// for Protocol Buffers lenses).

#include <algorithm>
#include <tuple>
#include <vector>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"

namespace qelvish::go_ls::lenses::cmds {

lsp::Command mk_show_impls_cmd(std::string title, const url::Url& url, const ExtRefTarget& target,
                               bool is_go);

CmdAnswer show_impls_for_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                             const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                             bool is_go, const ExtRefTarget& target);

// A set of targets in a fixed order (package path and kind, type name, name, pointer flag), so
// that what a command shows does not depend on hashing.
template <typename Set>
std::vector<ExtRefTarget> sorted_targets(const Set& set) {
  std::vector<ExtRefTarget> out(set.begin(), set.end());
  std::sort(out.begin(), out.end(), [](const ExtRefTarget& a, const ExtRefTarget& b) {
    return std::tie(a.pid.path, a.pid.kind, a.ty_name, a.name, a.ptr, a.kind) <
           std::tie(b.pid.path, b.pid.kind, b.ty_name, b.name, b.ptr, b.kind);
  });
  return out;
}

}  // namespace qelvish::go_ls::lenses::cmds
