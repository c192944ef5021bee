#pragma once
// The lexer's cursor over its input: the current character as a slice of the
// text plus its byte position. ASCII loads without a call.

#include <cstdint>
#include <string_view>

#include "core/core/input/utf8.hpp"

namespace qelvish::core {

struct Input {
  std::string_view text;  // borrowed view of the file text
  std::string_view cur;   // current character (1..4 bytes), empty at the end
  uint64_t pos = 0;       // byte position of `cur`

  Input() = default;
  explicit Input(std::string_view t) : text(t) { load_cur(); }

  // Moves the cursor to `p` and loads the character there.
  void set_pos(uint64_t p) {
    pos = p;
    load_cur();
  }

  // Loads the character at `pos` (after the lexer moved `pos` itself).
  void load_cur() {
    if (pos >= text.size()) {
      cur = std::string_view(text.data() + text.size(), 0);
      return;
    }
    if (static_cast<uint8_t>(text[pos]) < 0x80) [[likely]] {
      cur = std::string_view(text.data() + pos, 1);
      return;
    }
    cur = utf8::first_char(text.substr(pos));
  }

  bool at_end() const { return cur.empty(); }
};

}  // namespace qelvish::core
