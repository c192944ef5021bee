#pragma once
// A node together with the package and the Go file it belongs to, on either tree layer.

#include <string>

#include "core/core/base/fatal.hpp"
#include "go/lang/module/go_pack.hpp"

namespace qelvish::go_lang {

template <typename L>
struct BasicNodeCtx {
  BasicGoPack<L> pack;
  typename BasicGoPack<L>::File file;
  typename L::Node node;
};

using NodeCtx = BasicNodeCtx<core::SharedLayer>;
using StNodeCtx = BasicNodeCtx<core::StLayer>;

namespace node_ctx_detail {
inline core::UrlRef url_of(const core::RawNode& n) {
  return n.tree().url();
}
inline core::UrlRef url_of(const core::StNode& n) {
  return n.url();
}
}  // namespace node_ctx_detail

// The context of a node of one of the package's files. A node of another file is a broken
// invariant of the caller.
template <typename L>
BasicNodeCtx<L> node_ctx(const BasicGoPack<L>& pack, const typename L::Node& node) {
  const core::UrlRef url = node_ctx_detail::url_of(node);
  std::optional<typename BasicGoPack<L>::File> file;
  if (url) file = pack.file_by_url(*url);
  if (!file)
    core::fatal("node_ctx: can't find a file in the package. File = " +
                (url ? std::string(url->as_str()) : std::string()) +
                ". Pack =  " + pack.pid().to_string());
  return BasicNodeCtx<L>{pack, std::move(*file), node};
}

}  // namespace qelvish::go_lang
