/*
 * Keeps one fixed list of message texts, built on first use; "failed to spawn thread" repeats what
 * pool.cpp passes to core::fatal, so change both together.
 */
#include "core/lang_server/panic.hpp"

namespace qelvish::lang_server {

const std::vector<std::string>& frame_known_messages() {
  // Initialised once even when threads race here; callers share this const vector, so adding
  // entries takes a copy.
  static const std::vector<std::string> msgs = {
      "lsp: already initialized",
      "request handler is already registered",
      "You can't make calls from processing thread.",
      "assertion failed: !self.consumed.get()",
      "called `Result::unwrap()` on an `Err` value",
      "called `Option::unwrap()` on a `None` value",
      "failed to spawn thread",
      "docs: version mismatch: opened",
      "docs: version mismatch: changed",
      "handlers: the request pool is closed",
      "pos_conv: invalid offset",
  };
  return msgs;
}

}  // namespace qelvish::lang_server
