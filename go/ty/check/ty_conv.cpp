#include "go/ty/check/ty_conv.hpp"

namespace qelvish::go_ty {

std::string short_text_of(std::string_view text) {
  // Reads no further than the limit: a node of a long line is asked for at every level of its
  // nesting.
  std::size_t scalars = 0;
  std::size_t end = 0;
  for (; end < text.size() && text[end] != '\n'; ++end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && ++scalars > 100)
      return std::string();
  return std::string(text.substr(0, end));
}

}  // namespace qelvish::go_ty
