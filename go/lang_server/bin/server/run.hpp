#pragma once
// The Go language server on standard input and output: logging, the full-protocol switch, the
// service with its request loop and the transport. The program's main calls it with the default
// state options (the composition root's check set); test programs of the same server pass their
// own.

#include "go/lang_server/server/state/state.hpp"

namespace qelvish::go_ls {

// Serves until the input ends; the process exits 0 after `shutdown`, else 1.
[[noreturn]] void run_stdio_server(GoLsStateOptions opts);

}  // namespace qelvish::go_ls
