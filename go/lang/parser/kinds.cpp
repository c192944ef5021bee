/*
 * Expands the shared kind tables into arrays indexed by kind number and answers name and text
 * lookups from them. The arrays follow the order of the table rows, which is what makes the direct
 * indexing right.
 */
#include "go/lang/parser/kinds.hpp"

namespace qelvish::go_lang {

namespace {
constexpr std::string_view kTokenNames[] = {
#define QELVISH_X(name, text) #name,
    QELVISH_GO_TOKEN_KINDS(QELVISH_X)
#undef QELVISH_X
};
constexpr const char* kTokenTexts[] = {
#define QELVISH_X(name, text) text,
    QELVISH_GO_TOKEN_KINDS(QELVISH_X)
#undef QELVISH_X
};
constexpr std::string_view kNodeNames[] = {
#define QELVISH_X(name, ...) #name,
    QELVISH_GO_NODE_KINDS(QELVISH_X)
#undef QELVISH_X
};
// Fails the build if the count of kinds and the table rows disagree, as the bounds checks below
// rely on that count.
static_assert(std::size(kTokenNames) == kGoTokenKindCount);
static_assert(std::size(kNodeNames) == kGoNodeKindCount);
}  // namespace

std::string_view token_kind_name(GoTokenKind k) {
  return raw(k) < kGoTokenKindCount ? kTokenNames[raw(k)] : std::string_view("None");
}

std::string_view node_kind_name(GoNodeKind k) {
  return raw(k) < kGoNodeKindCount ? kNodeNames[raw(k)] : std::string_view("Unknown");
}

std::string_view token_fixed_text(GoTokenKind k) {
  // A null text marks a kind whose spelling varies, such as Id; it is caught here because a
  // string_view must not be built from a null pointer.
  if (raw(k) >= kGoTokenKindCount || kTokenTexts[raw(k)] == nullptr) return {};
  return kTokenTexts[raw(k)];
}

std::string token_kind_text(GoTokenKind k) {
  auto fixed = token_fixed_text(k);
  // KwIf gives "if", while Id has no fixed text and gives its name, "Id".
  return std::string(fixed.empty() ? token_kind_name(k) : fixed);
}

}  // namespace qelvish::go_lang
