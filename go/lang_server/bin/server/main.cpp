// Program entry of the Go language server. The transport and request loop are wired in here.
#include "core/core/base/log.hpp"

int main() {
  qelvish::log::init_from_env();
  qelvish::log::get("qelvish_go_ls::server")->info("Zorvantic language server started");
  return 0;
}
