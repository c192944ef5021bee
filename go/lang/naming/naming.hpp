#pragma once
// Name proposals for generated code.

#include <string>
#include <string_view>

namespace qelvish::go_lang::naming {

// The receiver name for a type: its first character in lower case ("_" gives "i").
std::string recv_name(std::string_view ty_name);
// The name with its first character in upper case (full Unicode mapping).
std::string capitalize(std::string_view name);
// The name with its first character in lower case (full Unicode mapping: U+0130 gives "i"
// followed by U+0307); the rest stays as it is. An empty name stays empty.
std::string decapitalize(std::string_view name);

}  // namespace qelvish::go_lang::naming
