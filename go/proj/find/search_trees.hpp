#pragma once
// The syntax trees that reference searches parsed, kept for the searches after them.
//
// A search reads files that no open document holds; their snapshot records are unparsed, and
// a search parses them on copies of the records so that its trees do not stay in the project.
// The trees of the files a search parsed go into one process-wide store, keyed by the text they
// were parsed from, so that the next search of the same text shares the tree instead of parsing
// again; a changed file has a new text and misses. The store keeps the most recently used trees
// up to a bound on their source size, and lets go of the trees that no search used for a while
// when asked (as the server drops its other unused trees after a while). Any thread.

#include <chrono>
#include <cstddef>
#include <optional>

#include "go/lang/module/go_file.hpp"

namespace qelvish::go_proj::find {

class SearchTrees {
 public:
  explicit SearchTrees(std::size_t max_source_bytes);
  ~SearchTrees();
  SearchTrees(const SearchTrees&) = delete;
  SearchTrees& operator=(const SearchTrees&) = delete;

  // A record of `file`'s text and URL sharing a kept tree, built or not as `in_build` says;
  // none when no tree of that text is kept.
  std::optional<go_lang::GoFile> find(const go_lang::GoFile& file, bool in_build);
  // Keeps the tree of a parsed record (an unparsed one is ignored), dropping the least recently
  // used trees beyond the bound.
  void keep(const go_lang::GoFile& parsed);
  // Lets go of the trees that no search found or kept for `idle`; returns how many.
  std::size_t drop_idle(std::chrono::steady_clock::duration idle);
  void clear();

  // The source size of the kept trees, and their number.
  std::size_t source_bytes() const;
  std::size_t size() const;

 private:
  struct Impl;
  Impl* d_;
};

// The store of the process: trees of up to 16 MiB of source (about 220 MiB of trees), enough for
// the files that the widest member searches of a module the size of the Go toolchain's `cmd` read,
// so that repeating them parses nothing.
SearchTrees& search_trees();

}  // namespace qelvish::go_proj::find
