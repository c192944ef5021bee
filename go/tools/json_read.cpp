/*
 * Parses JSON with nlohmann-json while a callback enforces two rules the library does not: no
 * repeated key in an object and a bound on nesting. The callback breaks off by throwing a private
 * type, and read_json_value turns that, like the library's own exceptions, into an error text. The
 * json_detail helpers find where one value of a stream ends, so that each can be parsed alone.
 */
#include "go/tools/json_read.hpp"

#include <set>
#include <vector>

#include "core/core/base/text_format.hpp"

namespace qelvish::go_tools {

namespace {

struct DuplicateKey {
  std::string key;
};
struct TooDeep {};

// The go tool never nests deeply; a bound keeps recursive walks over a value (dump, compare)
// within the stack.
constexpr int kMaxDepth = 256;

// The reader's own prefix ("[json.exception.parse_error.101] ") says nothing to a reader of logs.
std::string strip_exception_tag(std::string what) {
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

}  // namespace

namespace json_detail {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Needs i inside the text. It only finds the extent and checks no grammar: {"a":"}"} from 0 gives
// 9, because the brace inside the string is skipped.
std::size_t value_end(std::string_view text, std::size_t i) {
  auto string_end = [&](std::size_t j) {  // j is just after the opening quote
    for (; j < text.size(); ++j) {
      if (text[j] == '\\') {
        // Steps over the escaped byte, so \" does not end the string; a backslash at the very end
        // just ends the loop.
        ++j;
      } else if (text[j] == '"') {
        return j + 1;
      }
    }
    return text.size();
  };
  char c = text[i];
  if (c == '"') return string_end(i + 1);
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
      char d = text[j];
      if (d == '"') {
        // Stops on the closing quote, since the loop's own step moves past it.
        j = string_end(j + 1) - 1;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        // Bracket kinds are not matched, so "[}" counts as closed and its parse reports the fault.
        // The depth can't go below zero: the first byte is an opening bracket.
        if (--depth == 0) return j + 1;
      }
    }
    return text.size();
  }
  std::size_t j = i;
  while (j < text.size() && !is_blank(text[j]) &&
         std::string_view("{}[]\",:").find(text[j]) == std::string_view::npos)
    ++j;
  return j == i ? i + 1 : j;  // a lone punctuation byte: let the parser name it
}

std::string item_error(std::size_t number, std::size_t offset, std::string_view what) {
  return core::format("item {} at byte {}: {}", number, offset, what);
}

}  // namespace json_detail

std::expected<nlohmann::json, std::string> read_json_value(std::string_view text) {
  // One set of seen keys per open object.
  std::vector<std::set<std::string>> open;
  auto cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // The outermost value starts at depth 0, so 256 levels pass and the 257th throws.
    if ((ev == E::object_start || ev == E::array_start) && depth >= kMaxDepth) throw TooDeep{};
    if (ev == E::object_start) {
      open.emplace_back();
    } else if (ev == E::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (ev == E::key && !open.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      // Each object has its own set, so the same key may appear in a parent and its child.
      if (!open.back().insert(key).second) throw DuplicateKey{key};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), cb);
  } catch (const DuplicateKey& d) {
    return std::unexpected(core::format("duplicate key {:?}", d.key));
  } catch (const TooDeep&) {
    return std::unexpected(core::format("nested deeper than {} levels", kMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(strip_exception_tag(e.what()));
  }
}

std::string_view json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

}  // namespace qelvish::go_tools
