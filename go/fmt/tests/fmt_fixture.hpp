#pragma once
// Small helpers of the printer tests: a Go text parsed into an editable tree, laid out whole or
// over a byte range, and the text read back.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/st/st_model.hpp"
#include "go/fmt/format.hpp"
#include "go/fmt/range.hpp"
#include "go/lang/parser/parser.hpp"

namespace qelvish::go_fmt::testing {

inline core::StNode parse_st(std::string_view text) {
  core::RawTree tree = go_lang::parse_go_file(core::make_shared_str(std::string(text)), nullptr);
  const core::NodeId root = tree.root();
  return core::StNode(core::StModel(std::move(tree)), root);
}

// The whole file laid out; the error's message when the printer fails.
inline std::expected<std::string, std::string> format_text(std::string_view text) {
  const core::StNode root = parse_st(text);
  const core::StNode nodes[] = {root};
  if (auto done = format_node(root, nodes); !done) return std::unexpected(done.error().message);
  return root.text();
}

// The byte range [start, end] laid out, as the range formatting request does it.
inline std::string format_range(std::string_view text, std::uint32_t start, std::uint32_t end) {
  const core::StNode root = parse_st(text);
  const std::vector<core::StNode> nodes = range_cover(root, start, end);
  (void)format_node(root, nodes);
  return root.text();
}

// The range of the first occurrence of `needle`.
inline std::string format_needle(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  return format_range(text, std::uint32_t(at), std::uint32_t(at + needle.size()));
}

}  // namespace qelvish::go_fmt::testing
