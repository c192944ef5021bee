/*
 * Tests how a JSON settings section becomes a GoLsConfig: chosen sections with their expected
 * results, what is kept from the base settings, and a sweep over the whole pointer table.
 */
#include "go/config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qelvish::go_config {
namespace {

using nlohmann::json;

TEST(GoLsConfigTest, ReadsEachFlagByItsPointer) {
  struct Case {
    const char* section;
    GoLsConfig want;
  };
  GoLsConfig none;
  GoLsConfig run_debug;
  run_debug.code_lens_run_debug = true;
  GoLsConfig two;
  two.go_checks = true;
  two.use_refs_view = true;
  // Each slash of a pointer steps into a nested object, so the flat key "go/checks" sets nothing;
  // the string "true" is no boolean and reads as false.
  const Case cases[] = {
      {"null", none},
      {"[]", none},
      {"7", none},
      {R"({"codeLens": {"runDebug": true}})", run_debug},
      {R"({"codeLens": true})", none},
      {R"({"downloadDeps": "true"})", none},
      {R"({"downloadDeps": null, "go": {"checks": true}, "useRefsView": true})", two},
      {R"({"go/checks": true})", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_ls_config(json::parse(c.section), GoLsConfig{}), c.want) << c.section;
  }
}

TEST(GoLsConfigTest, KeepsTheFullModeOfTheBaseAndDropsAbsentFlags) {
  GoLsConfig base;
  base.full_lsp = true;
  base.broken_refs_enabled = true;
  GoLsConfig got = read_ls_config(json::parse(R"({"unusedImportsEnabled": true})"), base);
  EXPECT_TRUE(got.full_lsp);
  EXPECT_FALSE(got.broken_refs_enabled);
  EXPECT_TRUE(got.unused_imports_enabled);
}

TEST(GoLsConfigTest, EveryPointerSwitchesExactlyOneFlag) {
  for (std::string_view ptr : kClientFlagPointers) {
    json section = json::object();
    // Assigning through the pointer creates the objects on the way: "/codeLens/move/decl" gives
    // {"codeLens": {"move": {"decl": true}}}.
    section[json::json_pointer(std::string(ptr))] = true;
    GoLsConfig got = read_ls_config(section, GoLsConfig{});
    int on = 0;
// Adds up the whole table, so two fields sharing a pointer would give 2.
#define QELVISH_X(field, p) on += got.field ? 1 : 0;
    QELVISH_GO_LS_CLIENT_FLAGS(QELVISH_X)
#undef QELVISH_X
    EXPECT_EQ(on, 1) << ptr;
  }
}

}  // namespace
}  // namespace qelvish::go_config
