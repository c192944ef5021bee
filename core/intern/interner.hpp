#pragma once
// Texts mapped to dense 32-bit identifiers (0, 1, 2, ... in order of first interning) and back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace qelvish::intern {

class Interner {
 public:
  Interner() = default;
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) noexcept = default;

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
  struct Hash {
    std::size_t operator()(std::string_view s) const;
  };

  // Copies a text into the arena; the copy never moves.
  std::string_view store(std::string_view text);

  // Every text is stored once, in the arena; `strings_` and the keys of `ids_` view that copy.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = 0;
  std::size_t block_size_ = 0;
  std::vector<std::string_view> strings_;
  absl::flat_hash_map<std::string_view, std::uint32_t, Hash> ids_;
};

}  // namespace qelvish::intern
