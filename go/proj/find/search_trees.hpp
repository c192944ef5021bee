#pragma once
// The syntax trees that reference searches parsed, and the identifiers of the texts they lexed,
// kept for the searches after them.
//
// A search reads files that no open document holds; their snapshot records are unparsed, and
// a search parses them on copies of the records so that its trees do not stay in the project.
// The trees of the files a search parsed go into one process-wide store, keyed by the text they
// were parsed from, so that the next search of the same text shares the tree instead of parsing
// again; a changed file has a new text and misses. The store keeps the most recently used trees
// up to a bound on their source size, and lets go of the trees that no search used for a while
// when asked (as the server drops its other unused trees after a while). Any thread.
//
// The pre-filter of a search lexes each text that mentions a target name to see where its
// identifiers stand. The identifiers of a text it lexed are kept the same way, under a bound of
// their own on their texts and an idle time of their own: they take about a byte per byte of
// text, a fraction of a tree, so they are kept for far more text and far longer than trees, and
// the next search of an unchanged file looks its names up instead of lexing it again, also after
// a pause that let go of its tree. Beside a text's identifiers go the places where it refers to
// the targets of recent searches, each with the stubs it was found with (StubSet), so that the
// next search for the same target in the unchanged text binds nothing.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "go/lang/module/go_file.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_proj::find {

// The identifier tokens of one text, each with what stands around it past comments and
// whitespace, found by name. Immutable once made; any thread.
class TextIdents {
 public:
  enum Flag : std::uint8_t {
    kSel = 1,        // a dot comes before it
    kQualified = 2,  // ... and an identifier that no dot precedes before the dot (`pkg.Name`)
    kKey = 4,        // a colon comes after it
  };
  // Lexes `text`.
  explicit TextIdents(std::string_view text);

  // Calls f(offset, flags) for every identifier of `text` (the text it was made of) that spells
  // `name`, in text order.
  template <typename F>
  void each(std::string_view text, std::string_view name, F&& f) const {
    const std::uint64_t h = hash(name);
    auto g = std::lower_bound(groups_.begin(), groups_.end(), h,
                              [](const Group& a, std::uint64_t b) { return a.hash < b; });
    if (g == groups_.end() || g->hash != h) return;
    const std::uint32_t end =
        g + 1 == groups_.end() ? std::uint32_t(offsets_.size()) : (g + 1)->first;
    // Two names of one hash share a group: each occurrence is checked.
    for (std::uint32_t i = g->first; i < end; ++i)
      if (spells(text, offsets_[i], name)) f(offsets_[i], flags_[i]);
  }

 private:
  static std::uint64_t hash(std::string_view name);
  // Whether the identifier at `at` is `name`.
  static bool spells(std::string_view text, std::uint32_t at, std::string_view name) {
    if (text.substr(at, name.size()) != name) return false;
    if (at + name.size() >= text.size()) return true;
    const unsigned char c = static_cast<unsigned char>(text[at + name.size()]);
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c >= 0x80);
  }
  // The occurrences of one name: offsets_[first] up to the next group's first.
  struct Group {
    std::uint64_t hash;
    std::uint32_t first;
  };
  std::vector<Group> groups_;  // by hash
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint8_t> flags_;
};

// The stubs that the places where a text refers to a target were found with, besides the text:
// its package's stub for a universe name (which only the package scope can hide), and for a
// field or method also those of every package its package reaches through imports (whose types
// bind its selectors). Held weakly: an expired stub never matches, and its address is not reused
// while it is held. A stub is rebuilt when its package's declarations change, so places found
// with the same stubs still hold.
class StubSet {
 public:
  // A null stub stands for a package without one.
  explicit StubSet(std::span<const std::shared_ptr<const void>> stubs);
  // Whether `now` lists the same stubs, in the same order, all alive, and nulls where this has.
  bool same(std::span<const std::shared_ptr<const void>> now) const;
  // Whether a stub of the set went away.
  bool expired() const;

 private:
  std::vector<std::weak_ptr<const void>> stubs_;
  std::vector<bool> null_;
};

class SearchTrees {
 public:
  // Trees of up to `max_source_bytes` of source; identifiers of up to `max_ident_text_bytes` of
  // text (by default the same).
  explicit SearchTrees(std::size_t max_source_bytes, std::size_t max_ident_text_bytes = 0);
  ~SearchTrees();
  SearchTrees(const SearchTrees&) = delete;
  SearchTrees& operator=(const SearchTrees&) = delete;

  // A record of `file`'s text and URL sharing a kept tree, built or not as `in_build` says;
  // none when no tree of that text is kept.
  std::optional<go_lang::GoFile> find(const go_lang::GoFile& file, bool in_build);
  // Keeps the tree of a parsed record (an unparsed one is ignored), dropping the least recently
  // used trees beyond the bound.
  void keep(const go_lang::GoFile& parsed);
  // Lets go of the trees that no search found or kept for `idle`, and of the identifiers that no
  // search read for `idents_idle` (by default `idle` too); returns how many of both.
  std::size_t drop_idle(std::chrono::steady_clock::duration idle,
                        std::optional<std::chrono::steady_clock::duration> idents_idle = {});
  void clear();

  // The identifiers of `text`: kept ones, or lexed now and kept (a text larger than the bound
  // is lexed and not kept).
  std::shared_ptr<const TextIdents> idents(const core::SharedStr& text);
  // Kept identifiers of `text` only; null when none are kept.
  std::shared_ptr<const TextIdents> kept_idents(const core::SharedStr& text);

  // The offsets in `text` where it refers to `target`, as kept by keep_uses with the same stubs
  // (StubSet::same) and build flag; none when not kept.
  std::optional<std::vector<std::uint32_t>> kept_uses(
      const core::SharedStr& text, const RefTargetView& target,
      std::span<const std::shared_ptr<const void>> stubs, bool in_build);
  // Keeps them beside the text's kept identifiers (nothing is kept when those are not). A text
  // keeps the places of its kMaxTargetsPerText most recently kept targets.
  void keep_uses(const core::SharedStr& text, const RefTargetView& target,
                 const std::shared_ptr<const StubSet>& stubs, bool in_build,
                 std::vector<std::uint32_t> offsets);
  static constexpr std::size_t kMaxTargetsPerText = 32;

  // The source size of the kept trees, and their number.
  std::size_t source_bytes() const;
  std::size_t size() const;

 private:
  struct Impl;
  Impl* d_;
};

// The store of the process: trees of up to 16 MiB of source (about 220 MiB of trees), enough for
// the files that the widest member searches of a module the size of the Go toolchain's `cmd` read,
// so that repeating them parses nothing; identifiers of up to 48 MiB of text (about a byte per
// byte), enough for every file of such a module and the standard library files its searches read,
// so that no search of unchanged files lexes them again.
SearchTrees& search_trees();

}  // namespace qelvish::go_proj::find
