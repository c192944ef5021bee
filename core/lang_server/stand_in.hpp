#pragma once
// A stand-in for the language server core: it keeps no project, answers every request with its
// empty result, and still does what the editor can observe of the frame (configuration request,
// view refreshes, mirror traffic logged at TRACE). Replaced by the real core later.

#include <memory>

#include "core/lang_server/common.hpp"

namespace qelvish::lang_server {

std::unique_ptr<ServerState> make_stand_in_state();

}  // namespace qelvish::lang_server
