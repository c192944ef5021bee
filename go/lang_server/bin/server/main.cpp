// Program entry of the Go language server.

#include "go/lang_server/bin/server/run.hpp"

int main() {
  qelvish::go_ls::run_stdio_server({});
}
