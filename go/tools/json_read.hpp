#pragma once
// Strict JSON reading for the output of the go tool: one value (blanks around it allowed) or a
// stream of values written one after another. An object that repeats a key fails, at any depth,
// and so does a value nested deeper than 256 arrays and objects.
// Errors are texts that say what is wrong and where.
//
// This header brings in nlohmann-json: include it only from the .cpp files of this component.

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace qelvish::go_tools {

// The whole text must be one JSON value.
std::expected<nlohmann::json, std::string> read_json_value(std::string_view text);

// Reads the values of `text` in order, separated by any (possibly no) blanks, tabs, carriage
// returns and line feeds, and hands each to `each`, which returns an error text to stop. The
// error names the value's number (from 1) and its byte offset. Empty text holds no values.
template <typename Each>
std::expected<void, std::string> read_json_stream(std::string_view text, Each&& each);

namespace json_detail {
bool is_blank(char c);
// The end of the value that starts at text[i] (not blank): its closing bracket or quote, or the
// end of a bare word. An unterminated value runs to the end of the text; its parse reports it.
std::size_t value_end(std::string_view text, std::size_t i);
std::string item_error(std::size_t number, std::size_t offset, std::string_view what);
}  // namespace json_detail

template <typename Each>
std::expected<void, std::string> read_json_stream(std::string_view text, Each&& each) {
  std::size_t i = 0, number = 0;
  while (true) {
    while (i < text.size() && json_detail::is_blank(text[i])) ++i;
    if (i == text.size()) return {};
    ++number;
    std::size_t end = json_detail::value_end(text, i);
    auto v = read_json_value(text.substr(i, end - i));
    if (!v) return std::unexpected(json_detail::item_error(number, i, v.error()));
    std::string err = each(std::move(*v));
    if (!err.empty()) return std::unexpected(json_detail::item_error(number, i, err));
    i = end;
  }
}

// The JSON type of a value as error texts name it ("a string", "a number", ...).
std::string_view json_kind(const nlohmann::json& v);

}  // namespace qelvish::go_tools
