#pragma once
// The fatal-error messages the fatal-error hook may report verbatim ("Prefix: \"...\""): 155 of
// the protocol and infrastructure layers, 251 of the Go server, then the generated families
// (assignment points, statement builders, named-import factory for every Go token kind), 897 in
// all and in that order; the request loop's own messages that none of these hold follow.

#include <cstddef>
#include <string>
#include <vector>

#include "core/lang_server/panic.hpp"

namespace qelvish::go_ls {

inline constexpr std::size_t kKnownMessageCount = 897;

std::vector<std::string> known_messages();

}  // namespace qelvish::go_ls
