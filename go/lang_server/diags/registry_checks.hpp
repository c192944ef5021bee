#pragma once
// The open-file check over the inspection registry: the file's package is type-checked with the
// snapshot's stubs, every declaration of the file on demand, then the registry's checkers run
// and their findings become protocol diagnostics carrying their payload (document version and
// text hash of the checked text).

#include "go/lang_server/diags/file_check.hpp"

namespace qelvish::go_ls {

// The ChecksFactory of the server: the registry built from the settings.
FileChecksPtr registry_checks(const GoLsConfig& settings);

}  // namespace qelvish::go_ls
