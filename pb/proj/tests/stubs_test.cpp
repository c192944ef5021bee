/*
 * Tests the stub of a single file through a table of source texts, then the versioned map through
 * batches. stub_of() takes the same way as the project update, parse() and then collect_stub(),
 * with a fixed URL. The update tests apply batches inside write scopes, compare views from before
 * and after, and repeat a large batch to show that pool scheduling does not affect the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pb/proj/stubs.hpp"

namespace qelvish::pb_proj {
namespace stubs_tests {
namespace {

using pb_lang::PbNodeKind;

Url url(std::string_view text) {
  return Url::parse_own(text);
}

PbStub stub_of(const std::string& text) {
  return collect_stub(parse(PbFileSrc{url("file:///s.proto"), core::make_shared_str(text)}));
}

// "Name=message@<kind of the declaring node>" sorted, for comparison.
std::vector<std::string> type_list(const PbStub& s) {
  std::vector<std::string> out;
  for (const auto& [name, e] : s.types)
    out.push_back(name + (e.kind == PbTypeKind::Message ? "=message" : "=enum"));
  // Services carry no kind and sit in their own map, so they are appended here before the sort
  // mixes them in.
  for (const auto& [name, id] : s.services) out.push_back(name + "=service");
  std::sort(out.begin(), out.end());
  return out;
}

struct Case {
  const char* name;
  const char* text;
  const char* package;
  // Listed in the order type_list() sorts them: "." comes before "=", so Outer.Inner.Kind=enum
  // precedes Outer.Inner=message, and that precedes Outer=message.
  std::vector<std::string> decls;
  std::vector<std::string> public_imports;
};

const Case kCases[] = {
    {"no package", "message A {}", "", {"A=message"}, {}},
    {"package with comments", "package foo /* c */ . // d\n bar;", "foo.bar", {}, {}},
    {"package without name", "package ;", "", {}, {}},
    {"nested declarations",
     "package p; message Outer { message Inner { enum Kind { K = 0; } } } service S {}",
     "p",
     {"Outer.Inner.Kind=enum", "Outer.Inner=message", "Outer=message", "S=service"},
     {}},
    {"a later declaration of a name wins", "message A {} enum A { X = 0; }", "", {"A=enum"}, {}},
    {"an unnamed message hides what it holds", "message { message B {} }", "", {}, {}},
    {"extend and oneof bodies are not searched",
     "extend X { optional group G = 1 {} } message M { oneof o { string s = 1; } }",
     "",
     {"M=message"},
     {}},
    {"public imports",
     "import public \"a/\" 'b.proto'; import \"c.proto\"; import weak \"d.proto\";",
     "",
     {},
     {"a/b.proto"}},
};

TEST(PbStubs, Collect) {
  for (const Case& c : kCases) {
    const PbStub s = stub_of(c.text);
    EXPECT_EQ(s.package, c.package) << c.name;
    EXPECT_EQ(type_list(s), c.decls) << c.name;
    // Compared in the set's own order, which works while a case has at most one public import; a
    // case with more would need a sort.
    std::vector<std::string> imports(s.public_imports.begin(), s.public_imports.end());
    EXPECT_EQ(imports, c.public_imports) << c.name;
    ASSERT_TRUE(s.url) << c.name;
    EXPECT_EQ(*s.url, url("file:///s.proto"));
  }
}

// Recorded ids name the declarations in any later parse of the same text.
TEST(PbStubs, NodeIdsHoldForAFreshParse) {
  const PbFileSrc src{url("file:///s.proto"),
                      core::make_shared_str("message A {}\nmessage A { message B {} }")};
  const PbStub s = collect_stub(parse(src));
  // A second tree from the same source; ids recorded from the first one are looked up in it below.
  const pb_lang::FileRoot again = parse(src);
  const core::RawTree& t = again.tree();
  const core::NodeId a = s.types.at("A").id;
  EXPECT_TRUE(t.kind(a).is_composite(pb_lang::raw(PbNodeKind::MessageDeclStmt)));
  // The first declaration takes offsets 0 to 11 and the line break 12, so the second starts at 13.
  EXPECT_EQ(t.range(a).start, 13u);  // the later A
  // B is declared inside the later A only; its id must also lead to the right name token.
  EXPECT_EQ(t.token_text(pb_lang::stmt_name_token(t, s.types.at("A.B").id)), "B");
}

struct StubsUpdateTest : ::testing::Test {
  vdata::VData vd;
  PbStubs stubs{vd.reader()};

  void apply(const PbFilesUpd& upd) {
    auto w = vd.begin_write();
    stubs.update(upd);
  }
  static PbFileSrcPtr src(std::string_view u, std::string text) {
    return std::make_shared<const PbFileSrc>(
        PbFileSrc{url(u), core::make_shared_str(std::move(text))});
  }
};

TEST_F(StubsUpdateTest, ChangesAreVersioned) {
  apply({.added = {src("file:///a.proto", "message A {}")}});
  const auto before = stubs.view(vd.snapshot());
  apply({.changed = {src("file:///a.proto", "message B {}")}});
  const auto after = stubs.view(vd.snapshot());
  EXPECT_TRUE((*before.get(url("file:///a.proto")))->types.contains("A"));
  EXPECT_TRUE((*after.get(url("file:///a.proto")))->types.contains("B"));
  apply({.removed = {url("file:///a.proto")}});
  EXPECT_FALSE(stubs.view(vd.snapshot()).get(url("file:///a.proto")));
  EXPECT_TRUE(after.get(url("file:///a.proto")));
}

// Many files computed on the pool: each URL gets the stub of its own text, and a URL listed
// twice (f0 to f9) ends with the stub of its later entry, on every run.
TEST_F(StubsUpdateTest, PoolResultsAreAppliedInBatchOrder) {
  for (int run = 0; run < 5; ++run) {
    // A fresh store for each run, so that no run sees stubs left by the one before.
    vdata::VData vd2;
    PbStubs s2(vd2.reader());
    PbFilesUpd upd;
    for (int i = 0; i < 110; ++i) {
      // Entries 100 to 109 repeat the URLs f0 to f9 with other texts: i = 103 gives f3 the message
      // M103.
      const std::string u = "file:///f" + std::to_string(i < 100 ? i : i - 100) + ".proto";
      upd.added.push_back(src(u, "message M" + std::to_string(i) + " {}"));
    }
    upd.changed.push_back(src("file:///new.proto", "message N {}"));
    {
      auto w = vd2.begin_write();
      s2.update(upd);
    }
    const auto v = s2.view(vd2.snapshot());
    for (int i = 0; i < 100; ++i) {
      auto st = v.get(url("file:///f" + std::to_string(i) + ".proto"));
      ASSERT_TRUE(st);
      // For f3 the later entry is 103, so M103 must win over M3; f10 and up are listed once.
      const int last = i < 10 ? i + 100 : i;
      EXPECT_EQ(type_list(**st), std::vector<std::string>{"M" + std::to_string(last) + "=message"});
    }
    EXPECT_TRUE((*v.get(url("file:///new.proto")))->types.contains("N"));
  }
}

TEST_F(StubsUpdateTest, RemovingAnUnknownFileIsIgnored) {
  apply({.removed = {url("file:///none.proto")}});
  // The removal is turned away before it reaches the map, so not even a record of a deletion is
  // left.
  EXPECT_EQ(stubs.map().tracked_keys(), 0u);
}

}  // namespace
}  // namespace stubs_tests
}  // namespace qelvish::pb_proj
