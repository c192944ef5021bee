/*
 * Feeds full_lsp_from a table of raw values and expects true for each non-null string of valid
 * UTF-8, so the empty string, "0" and "false" turn it on too.
 */
#include <gtest/gtest.h>

#include "go/lang_server/server/full_lsp.hpp"

TEST(FullLsp, PresenceWithValidTextTurnsItOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {
      {nullptr, false},        {"", true},    {"0", true},
      {"false", true},         {"yes", true}, {"\xC3\xA9", true},  // é
      {"\xFF", false},                                             // not UTF-8: counts as absent
      {"\xC0\xAF", false},                                         // overlong
      {"\xED\xA0\x80", false},                                     // a surrogate
  };
  // A failing row prints its value, with null shown as (unset).
  for (auto& c : cases)
    EXPECT_EQ(qelvish::go_ls::full_lsp_from(c.value), c.on) << (c.value ? c.value : "(unset)");
}
