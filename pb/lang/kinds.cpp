/*
 * Gives printable names to token and node kinds, and builds the descriptor through which tree code
 * that knows kinds only as bytes reaches those names and the trivia test.
 */
#include "pb/lang/kinds.hpp"

#include <iterator>

namespace qelvish::pb_lang {

namespace {
constexpr std::string_view kTokenNames[] = {
#define QELVISH_X(name) #name,
    QELVISH_PB_TOKEN_KINDS(QELVISH_X)
#undef QELVISH_X
};
constexpr std::string_view kNodeNames[] = {
#define QELVISH_X(name) #name,
    QELVISH_PB_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
};
// A kind's raw value indexes these arrays; names and enumerators expand from the same lists, so
// both keep the same order.
static_assert(std::size(kTokenNames) == kPbTokenKindCount);
static_assert(std::size(kNodeNames) == kPbNodeKindCount);
}  // namespace

std::string_view token_kind_name(PbTokenKind k) {
  return raw(k) < kPbTokenKindCount ? kTokenNames[raw(k)] : std::string_view("None");
}

std::string_view node_kind_name(PbNodeKind k) {
  return raw(k) < kPbNodeKindCount ? kNodeNames[raw(k)] : std::string_view("Unknown");
}

// Built on the first call; later calls return the same object.
const core::Lang& pb_lang_desc() {
  static const core::Lang lang{
      "proto",
      kPbTokenTag,
      kPbNoToken,
      raw(PbTokenKind::Id),
      [](std::uint8_t k) { return node_kind_name(static_cast<PbNodeKind>(k)); },
      [](std::uint8_t k) { return token_kind_name(static_cast<PbTokenKind>(k)); },
      [](std::uint8_t k) { return is_trivia(static_cast<PbTokenKind>(k)); },
  };
  return lang;
}

}  // namespace qelvish::pb_lang
