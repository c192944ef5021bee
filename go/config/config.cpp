#include "go/config/config.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qelvish::go_config {

namespace {

bool read_flag(const nlohmann::json& section, std::string_view ptr) {
  if (!section.is_object()) return false;
  const nlohmann::json* at = &section;
  // Walks the pointer one member at a time: every step must be an object holding the member.
  std::size_t pos = 1;
  while (pos <= ptr.size()) {
    std::size_t end = ptr.find('/', pos);
    if (end == std::string_view::npos) end = ptr.size();
    if (!at->is_object()) return false;
    auto it = at->find(std::string(ptr.substr(pos, end - pos)));
    if (it == at->end()) return false;
    at = &*it;
    pos = end + 1;
  }
  return at->is_boolean() && at->get<bool>();
}

}  // namespace

GoLsConfig read_ls_config(const nlohmann::json& section, const GoLsConfig& base) {
  GoLsConfig c;
  c.full_lsp = base.full_lsp;
#define QELVISH_X(field, ptr) c.field = read_flag(section, ptr);
  QELVISH_GO_LS_CLIENT_FLAGS(QELVISH_X)
#undef QELVISH_X
  return c;
}

}  // namespace qelvish::go_config
