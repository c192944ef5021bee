#pragma once
// Compact JSON text written straight from values, without building a `Json` tree first.
//
// The text is byte for byte what the tree writer (`serialize_message`) makes of the same value
// after `encode`: members in the tree's order (by name), absent optional members left out,
// strings escaped alike and invalid UTF-8 replaced by U+FFFD. Large answers of plain records (a
// references answer holds thousands of locations, a large file hundreds of lenses and hints, a
// formatting hundreds of thousands of edits) are
// written this way on the worker that made them, so that neither a tree of small allocations nor
// its walk stands between the handler and the pipe. Members that hold free JSON (a command's
// arguments, a lens's data) go through the tree writer's own walk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lsp/types.hpp"

namespace qelvish::lsp::json_text {

// A JSON string literal of `s`.
void append_string(std::string& out, std::string_view s);

void append(std::string& out, const Position& p);
void append(std::string& out, const Range& r);
void append(std::string& out, const Location& l);
void append(std::string& out, const std::vector<Location>& ls);
// `null` when absent.
void append(std::string& out, const std::optional<std::vector<Location>>& ls);

// Text edits, as the formatting requests answer them: a whole file laid out again can make
// hundreds of thousands.
void append(std::string& out, const std::vector<TextEdit>& es);
// `null` when absent.
void append(std::string& out, const std::optional<std::vector<TextEdit>>& es);

void append(std::string& out, const Command& c);
void append(std::string& out, const std::vector<CodeLens>& ls);
void append(std::string& out, const std::vector<InlayHint>& hs);
// `null` when absent.
void append(std::string& out, const std::optional<std::vector<CodeLens>>& ls);
void append(std::string& out, const std::optional<std::vector<InlayHint>>& hs);

// Any JSON value, compactly, as the message writer writes it. Arrays and objects are walked
// with a stack of their own, so that a deeply nested value cannot exhaust the thread's stack.
void append_json(std::string& out, const Json& j);

// The types above: `reply` writes these answers as text.
template <typename T>
concept Direct = requires(std::string& out, const T& v) {
  json_text::append(out, v);
};

}  // namespace qelvish::lsp::json_text
