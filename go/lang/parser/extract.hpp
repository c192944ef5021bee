#pragma once
// Header scan: a file's package name and import paths, from its tokens alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvish::go_lang::extract {

// The name of the package clause, or none when the file does not start with one.
std::optional<std::string> pack_name(std::string_view text);

// The import paths of the file's import declarations, decoded, in source order.
std::vector<std::string> import_paths(std::string_view text);

}  // namespace qelvish::go_lang::extract
