// Unused import specs of one file: named, default, dot and blank imports, unknown packages,
// uses only inside function bodies, and the import declarations that are examined at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang/ast/access.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/stubbuild/unused_imports.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::go_ty {
namespace {

using testing::StubSpec;

// Known packages: strings (as usual), a package whose name differs from its path's last word,
// and a package for dot imports.
const std::vector<StubSpec> kImports = {
    {"strings", "strings", GoPackKind::Prod, {"Builder"}, {}, {}, {"Split"}},
    {"yaml", "example.com/go-yaml", GoPackKind::Prod, {}, {}, {}, {"Marshal"}},
    {"dots", "example.com/dots", GoPackKind::Prod, {"D"}, {"DA"}, {"DV"}, {"DF"}},
    {"empty", "example.com/empty", GoPackKind::Prod, {}, {}, {}, {}},
};

// Each unused spec of a.go as "path", "name path" or ". path"; b.go is another file of the
// package.
std::vector<std::string> unused(const std::string& body, const std::string& other = "") {
  auto prov = testing::provider(kImports);
  auto pack =
      testing::make_pack({"example.com/p", GoPackKind::Prod}, "p",
                         {{"a.go", "package p\n\n" + body}, {"b.go", "package p\n\n" + other}});
  // Another file's uses are resolved into the same result before a.go is judged.
  auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, *prov, true);
  for (auto d = pack.files()[1].ast().first_child(); d; d = d->next_sibling())
    cx->check_decl_on_demand(core::RawRef(*d));
  std::vector<std::string> out;
  for (const core::RawNode& n : unused_import_specs(*cx, pack.files()[0])) {
    auto spec = go_lang::ImportSpec<core::RawNode>::cast(n);
    if (!spec) {
      out.push_back("not a spec");
      continue;
    }
    const std::string path = spec->path().value_or("?");
    if (spec->node().first_child() && go_lang::child_token(spec->node(), go_lang::GoTokenKind::Dot))
      out.push_back(". " + path);
    else
      out.push_back(spec->name() ? *spec->name() + " " + path : path);
  }
  return out;
}

TEST(UnusedImports, Cases) {
  struct Case {
    std::string name, body;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no imports", "func f() {}\n", {}},
      {"used only in a body", "import \"strings\"\n\nfunc f() { strings.Split() }\n", {}},
      {"used in a signature", "import \"strings\"\n\nfunc f(b *strings.Builder) {}\n", {}},
      {"unused", "import \"strings\"\n\nfunc f() {}\n", {"strings"}},
      {"named import, used by its name", "import s \"strings\"\n\nvar _ = s.Split\n", {}},
      {"named import, package name is something else",
       "import s \"strings\"\n\nvar strings = 1\n\nfunc f() { _ = strings }\n",
       {"s strings"}},
      {"default import through the stub's package name",
       "import \"example.com/go-yaml\"\n\nfunc f() { yaml.Marshal() }\n",
       {}},
      {"default import, last path word is no use",
       "import \"example.com/go-yaml\"\n\nfunc f() { var go_yaml int; _ = go_yaml }\n",
       {"example.com/go-yaml"}},
      {"blank import", "import _ \"strings\"\n", {}},
      {"same path twice, judged apart",
       "import (\n\t\"strings\"\n\ts \"strings\"\n)\n\nvar _ = s.Split\n",
       {"strings"}},
      {"dot import used by a function", "import . \"example.com/dots\"\n\nfunc f() { DF() }\n", {}},
      {"dot import used by a type", "import . \"example.com/dots\"\n\nvar _ D\n", {}},
      {"dot import used by an alias", "import . \"example.com/dots\"\n\nvar _ DA\n", {}},
      {"dot import used by a variable in a body",
       "import . \"example.com/dots\"\n\nfunc f() { _ = DV }\n",
       {}},
      {"dot import, only a selected name matches",
       "import . \"example.com/dots\"\n\ntype T struct{ DF int }\n\nfunc f(t T) { _ = t.DF }\n",
       {". example.com/dots"}},
      {"dot import of a package without names",
       "import . \"example.com/empty\"\n\nfunc f() {}\n",
       {". example.com/empty"}},
      {"unknown package is never reported",
       "import (\n\t\"nowhere/x\"\n\t\"strings\"\n)\n\nfunc f() {}\n",
       {"strings"}},
      {"unknown package and an unresolved name: nothing is judged",
       "import (\n\t\"nowhere/x\"\n\t\"strings\"\n)\n\nfunc f() { x.Y(); frob() }\n",
       {}},
      {"imports after other declarations are not examined",
       "import \"strings\"\n\nvar v int\n\nimport \"example.com/go-yaml\"\n",
       {"strings"}},
  };
  for (const auto& c : cases) EXPECT_EQ(unused(c.body), c.want) << c.name;
}

// Each file's imports are judged by that file's identifiers alone: another file that uses the
// same package through its own dot import does not make this one used.
TEST(UnusedImports, OtherFilesDoNotCount) {
  const std::string dot = "import . \"example.com/dots\"\n\n";
  EXPECT_EQ(unused(dot + "func f() {}\n", dot + "func g() { DF() }\n"),
            std::vector<std::string>{". example.com/dots"});
  EXPECT_EQ(unused(dot + "func f() { DF() }\n", "func g() {}\n"), std::vector<std::string>{});
  const std::string named = "import \"strings\"\n\n";
  EXPECT_EQ(unused(named + "func f() {}\n", named + "func g() { strings.Split() }\n"),
            std::vector<std::string>{"strings"});
}

// The search works on the editable layer too (source modifications).
TEST(UnusedImports, EditableLayer) {
  auto prov = testing::provider(kImports);
  auto pack =
      testing::make_pack({"example.com/p", GoPackKind::Prod}, "p",
                         {{"a.go",
                           "package p\n\nimport (\n\t\"strings\"\n\t\"example.com/go-yaml\"\n)\n\n"
                           "func f() { yaml.Marshal() }\n"}});
  const go_lang::StGoPack st = pack.convert_to_st();
  auto cx = build_pack_stub<core::StLayer, SourceModClient>(st, *prov, true);
  auto got = unused_import_specs(*cx, st.files()[0]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(go_lang::ImportSpec<core::StNode>::cast(got[0])->path(), "strings");
}

// The editing form: unused specs leave their declaration, an emptied declaration leaves the file,
// a declaration that keeps specs is handed back for reprinting.
TEST(UnusedImports, RemovesUnusedSpecs) {
  struct Case {
    std::string name, src, want;
    std::size_t changed;
  };
  const std::vector<Case> cases = {
      {"one of a group",
       "package p\n\nimport (\n\t\"strings\"\n\t\"example.com/go-yaml\"\n)\n\n"
       "func f() { yaml.Marshal() }\n",
       "package p\n\nimport (\n\"example.com/go-yaml\"\n)\n\nfunc f() { yaml.Marshal() }\n", 1},
      {"a whole declaration", "package p\n\nimport \"strings\"\n\nfunc f() {}\n",
       "package p\n\nfunc f() {}\n", 0},
      {"nothing unused", "package p\n\nimport \"strings\"\n\nvar _ = strings.Split\n",
       "package p\n\nimport \"strings\"\n\nvar _ = strings.Split\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prov = testing::provider(kImports);
    const go_lang::StGoPack st =
        testing::make_pack({"example.com/p", GoPackKind::Prod}, "p", {{"a.go", c.src}})
            .convert_to_st();
    std::vector<core::StNode> changed;
    remove_unused_imports(st, st.files()[0].url(), *prov, changed);
    EXPECT_EQ(st.files()[0].ast().text_string(), c.want);
    EXPECT_EQ(changed.size(), c.changed);
    // A file that is not in the package changes nothing.
    remove_unused_imports(st, url::Url::parse_own("file:///p/other.go"), *prov, changed);
    EXPECT_EQ(changed.size(), c.changed);
  }
}

}  // namespace
}  // namespace qelvish::go_ty
