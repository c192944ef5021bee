#pragma once
// Texts mapped to dense 32-bit identifiers (0, 1, 2, ... in order of first interning) and back.
//
// The hash index from text to identifier lives behind a pointer (defined in interner.cpp), so
// that this header stays light: it is reached from most of the Go type system's headers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qelvish::intern {

class Interner {
 public:
  Interner();
  ~Interner();
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&&) noexcept;
  Interner& operator=(Interner&&) noexcept;

  // The identifier of the text, adding it when it is new. Needs exclusive access.
  std::uint32_t intern(std::string_view text);
  // The identifier of a text interned before; none for a text never seen. Never adds the text.
  std::optional<std::uint32_t> lookup(std::string_view text) const;
  // The text of an identifier, valid while the interner lives. An identifier that was never
  // handed out is a broken invariant.
  std::string_view get(std::uint32_t id) const;
  // The number of texts.
  std::size_t size() const { return strings_.size(); }

 private:
  // Text -> identifier; null until the first text is interned (and in a moved-from interner).
  struct Index;

  // Copies a text into the arena; the copy never moves.
  std::string_view store(std::string_view text);

  // Every text is stored once, in the arena; `strings_` and the keys of `ids_` view that copy.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  std::vector<std::string_view> strings_;
  std::unique_ptr<Index> ids_;
};

}  // namespace qelvish::intern
