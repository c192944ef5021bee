#pragma once
// Definitions of BasicGoFile, for its instantiation files only (go_file_shared.cpp,
// go_file_st.cpp); everything else includes go_file.hpp and links the instances.

#include <mutex>
#include <utility>

#include "core/core/base/fatal.hpp"
#include "go/lang/module/go_file.hpp"

namespace qelvish::go_lang {

namespace go_file_detail {

// Parses a file's text; a tree whose root is not a Root node is a broken invariant.
core::RawTree parse_checked(const core::SharedStr& text, const url::Url& url);
// The top-level shape of a parsed tree (body_edit.hpp).
std::shared_ptr<const TopShape> shape_of(const core::RawTree& tree);

template <typename Layer>
void check_not_poisoned(const GoFileData<Layer>& d) {
  if (d.poisoned) core::fatalf("go_file: the parse of {} failed earlier", d.url.as_str());
}

}  // namespace go_file_detail

template <typename Layer>
typename Layer::Node BasicGoFile<Layer>::ast() const {
  std::lock_guard lock(d_->mu);
  go_file_detail::check_not_poisoned(*d_);
  if (!d_->ast) {
    try {
      core::RawTree tree = go_file_detail::parse_checked(d_->text, d_->url);
      const core::NodeId root = tree.root();
      {
        std::lock_guard shape_lock(d_->shape->mu);
        if (!d_->shape->shape) d_->shape->shape = go_file_detail::shape_of(tree);
      }
      d_->ast.emplace(Layer::make_tree(std::move(tree)), root);
    } catch (...) {
      d_->poisoned = true;
      throw;
    }
  }
  return Layer::node(d_->ast->first, d_->ast->second);
}

template <typename Layer>
core::SharedStr BasicGoFile<Layer>::text() const {
  std::lock_guard lock(d_->mu);
  go_file_detail::check_not_poisoned(*d_);
  if (!d_->ast) return d_->text;
  return Layer::full_text(d_->ast->first);
}

}  // namespace qelvish::go_lang
