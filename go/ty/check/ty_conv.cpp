#include "go/ty/check/ty_conv.hpp"

namespace qelvish::go_ty {

std::string short_text_of(std::string_view text) {
  const std::size_t nl = text.find('\n');
  const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
  std::size_t scalars = 0;
  for (unsigned char ch : line) scalars += (ch & 0xC0) != 0x80;
  if (scalars > 100) return std::string();
  return std::string(line);
}

}  // namespace qelvish::go_ty
