#pragma once
// Name proposals for generated code.

#include <string>
#include <string_view>

namespace qelvish::go_lang::naming {

// The receiver name for a type: its first character in lower case ("_" gives "i").
std::string recv_name(std::string_view ty_name);
// The name with its first character in upper case (full Unicode mapping).
std::string capitalize(std::string_view name);

}  // namespace qelvish::go_lang::naming
