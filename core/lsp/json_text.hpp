#pragma once
// Compact JSON text written straight from values, without building a `Json` tree first.
//
// The text is byte for byte what the tree writer (`serialize_message`) makes of the same value
// after `encode`: members in the tree's order (by name), absent optional members left out,
// strings escaped alike and invalid UTF-8 replaced by U+FFFD. Large answers of plain records (a
// references answer holds thousands of locations) are written this way on the worker that made
// them, so that neither a tree of small allocations nor its walk stands between the handler and
// the pipe.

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

// The types above: `reply` writes these answers as text.
template <typename T>
concept Direct = requires(std::string& out, const T& v) {
  json_text::append(out, v);
};

}  // namespace qelvish::lsp::json_text
