#pragma once
// The fatal-error messages of the server frame that the fatal-error hook may report verbatim in
// its telemetry. The language server core appends its own.

#include <string>
#include <vector>

namespace qelvish::lang_server {

const std::vector<std::string>& frame_known_messages();

}  // namespace qelvish::lang_server
