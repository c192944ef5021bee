/*
 * Checks that a fragment of one Go package keeps its meaning when it replaces a type or body in
 * another: qualifiers, imports and local names are adapted to the target. One fixture module is
 * written and synced once for the suite, and the tests edit converted copies, so the shared files
 * stay as written. The table test carries each case through to the finished file, with imports
 * added and sorted and the layout redone. The others compare the uses found in shared and editable
 * trees, and check that a refusal edits nothing.
 */
#include "go/code_mods/adapt_frag.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/children.hpp"

namespace qelvish::go_code_mods {
namespace adapt_frag_tests {
namespace {

using testing::ModsFixture;

class AdaptFragTest : public ::testing::Test {
 protected:
  // All files must be written before sync, which the lookups by file and text in the tests build
  // on. The fixture is held by a static pointer because it lives from here to TearDownTestSuite,
  // across the tests.
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    f_->write_std("strings/strings.go",
                  "package strings\n\ntype Builder struct{}\n\n"
                  "func ToUpper(s string) string { return s }\n");
    // Holder and K are the declarations that get replaced; A and Twice are what package b refers
    // to with the qualifier a, and what must become bare once the code stands here.
    f_->write("a/a.go",
              "package a\n\ntype A struct{ Y int }\n\nfunc Twice(n int) int { return 2 * n }\n\n"
              "type Holder struct {\n\th int\n}\n\nfunc K() int {\n\treturn 0\n}\n");
    // Package b supplies the fragments. It imports strings under the explicit name str, H has a
    // local b equal to its own package's name, and G has a local Twice equal to the function it
    // calls in a. Those two locals are harmless here and would capture a name only after the move.
    f_->write("b/b.go", R"(package b

import (
	str "strings"

	"example.com/m/a"
)

type T struct{ X int }

type Inner struct {
	t T
	s str.Builder
}

type UsesA struct {
	x a.A
	s str.Builder
}

func H() int {
	b := T{X: 1}
	_ = str.ToUpper("")
	return b.X
}

func G() int {
	Twice := 2
	return a.Twice(Twice)
}
)");
    // The variable b takes the name that an import of package b would get, and strings is already
    // imported as s2. The blank variable uses s2, because Go rejects a file with an unused import.
    f_->write("c/c.go",
              "package c\n\nimport s2 \"strings\"\n\nvar b = 2\n\nvar _ = s2.ToUpper\n\n"
              "type Holder struct {\n\th int\n}\n");
    // Nothing here is named b or str, so both imports can have their preferred names and the clash
    // has to be solved in the moved body.
    f_->write("e/e.go", "package e\n\nfunc K() int {\n\treturn 0\n}\n");
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }
  static ModsFixture* f_;
};
ModsFixture* AdaptFragTest::f_ = nullptr;

struct Row {
  const char* name;
  std::string src_file, src_decl;  // the fragment: the type or body of this declaration
  std::string dst_file, dst_decl;  // replaced by the adapted fragment
  // A name is given only where the import must be written with one. The body of H moved to e needs
  // b without a name, as the package is called b already, but strings with str.
  std::vector<NewImport> want_imports;
  std::string want;  // the target declaration afterwards
};

TEST_F(AdaptFragTest, Table) {
  const std::vector<Row> rows = {
      {"a bare member gets the qualifier of a new import, numbered when its name is taken; an "
       "existing import is reused under its name",
       "b/b.go",
       "Inner",
       "c/c.go",
       "Holder",
       {{"example.com/m/b", "b1"}},
       "type Holder struct {\n\tt b1.T\n\ts s2.Builder\n}"},
      {"a member of the target package loses its qualifier; an explicit import name is kept",
       "b/b.go",
       "UsesA",
       "a/a.go",
       "Holder",
       {{"strings", "str"}},
       "type Holder struct {\n\tx A\n\ts str.Builder\n}"},
      {"a local declaration that would capture a new qualifier gets a fresh name",
       "b/b.go",
       "H",
       "e/e.go",
       "K",
       {{"example.com/m/b", std::nullopt}, {"strings", "str"}},
       "func K() int {\n\tb1 := b.T{X: 1}\n\t_ = str.ToUpper(\"\")\n\treturn b1.X\n}"},
      {"a local declaration that would capture an unqualified member gets a fresh name",
       "b/b.go",
       "G",
       "a/a.go",
       "K",
       {},
       "func K() int {\n\tTwice1 := 2\n\treturn Twice(Twice1)\n}"},
  };
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A type name is followed by a space and a function name by a parenthesis, so the text to look
    // for tells a declaration from a use. The space is tried first, the parenthesis when that
    // finds nothing.
    auto src_name = f_->proj().id_at(r.src_file, r.src_decl + " ");
    auto dst_name = f_->proj().id_at(r.dst_file, r.dst_decl + " ");
    if (!src_name) src_name = f_->proj().id_at(r.src_file, r.src_decl + "(");
    if (!dst_name) dst_name = f_->proj().id_at(r.dst_file, r.dst_decl + "(");
    ASSERT_TRUE(src_name && dst_name);
    // From the declared name up to its declaration, then down to the part that moves: the block of
    // a function, or else the type of a type declaration. The name and signature of the target
    // thus stay.
    auto part = [](const core::RawNode& name) -> std::optional<core::RawNode> {
      const core::RawNode decl = *name.parent();
      if (auto body = go_lang::child<go_lang::BlockStmt>(decl)) return body->node();
      if (auto ty = go_lang::child<go_lang::Type>(decl)) return ty->node();
      return std::nullopt;
    };
    auto src = part(*src_name);
    auto dst = part(*dst_name);
    ASSERT_TRUE(src && dst);
    auto spf = f_->proj().file(r.src_file);
    auto dpf = f_->proj().file(r.dst_file);
    ASSERT_TRUE(spf && dpf);
    // The edits go into this copy. Its nodes keep the ids of the shared file, so dst, found in the
    // shared tree, also addresses the node to replace in the copy.
    const go_lang::StGoFile copy = dpf->second.convert_to_st();
    const core::StModel tree = copy.ast().model();
    auto adapted = adapt_frag(snap, go_lang::NodeCtx{spf->first, spf->second, *src},
                              go_lang::NodeCtx{dpf->first, dpf->second, *dst}, tree);
    ASSERT_TRUE(adapted) << adapted.error().message;
    EXPECT_EQ(adapted->new_imports, r.want_imports);
    // adapt_frag returns the new node without placing it, so the test puts it in the target's
    // position itself.
    core::StNode(tree, dst->id()).replace_with(adapted->node);
    const core::StNode root = copy.ast();
    std::vector<core::StNode> relayout{adapted->node};
    // As a command does: the imports added, then sorted.
    if (auto decl = add_imports(root, adapted->new_imports)) sort_import_specs(*decl, relayout);
    // Layout comes after the imports are in place, and covers the nodes gathered in relayout,
    // which starts with the adapted fragment.
    ASSERT_TRUE(go_fmt::format_node(root, relayout));
    // The declaration around the replaced part still has its old id, so its new text can be found
    // from the name looked up before the edit.
    EXPECT_EQ(core::StNode(tree, top_level_decl_of(*dst_name)->id()).text(), r.want);
    // The whole file is checked, not just the declaration: a missing or unused import would not
    // show in the text compared above.
    EXPECT_EQ(f_->go_check(r.dst_file, root.text()), "clean ok") << root.text();
  }
}

// The fragment uses of an editable copy of the package are those of the shared package, at
// the same node ids; the candidates for another package and the self uses follow from them.
TEST_F(AdaptFragTest, EditableFragmentsMatchShared) {
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  auto spf = f_->proj().file("b/b.go");
  auto h = f_->proj().id_at("b/b.go", "H(");
  auto g = f_->proj().id_at("b/b.go", "G(");
  ASSERT_TRUE(spf && h && g);
  const std::vector<core::RawNode> roots{*h->parent(), *g->parent()};
  const std::vector<PackUse> shared = frag_pack_uses(stubs, spf->first, roots);
  // The whole package is converted, not one file, and the file is then found again by its URL.
  const go_lang::StGoPack st = spf->first.convert_to_st();
  const core::StModel tree = st.file_by_url(spf->second.url())->ast().model();
  // The same two declarations as above, reached in the editable tree through the ids of the shared
  // nodes.
  const std::vector<StPackUse> edit = frag_pack_uses(
      stubs, st, {core::StNode(tree, roots[0].id()), core::StNode(tree, roots[1].id())});
  ASSERT_EQ(shared.size(), edit.size());
  // Compared index by index, so the order of the uses must agree as well as their number and
  // content.
  for (std::size_t i = 0; i < shared.size(); ++i) {
    EXPECT_EQ(shared[i].form, edit[i].form);
    EXPECT_EQ(shared[i].target, edit[i].target);
    EXPECT_EQ(shared[i].node.id(), edit[i].node.id());
  }
  // Into package a: T and H of b are imported under b, strings under its qualifier str; a.Twice
  // needs no import and is written bare.
  const GoPackId a{"example.com/m/a", GoPackKind::Prod};
  std::vector<std::string> cands;
  for (const ImportCandidate& c : frag_import_candidates(edit, a, snap))
    cands.push_back(c.path + " " + c.name + (c.is_explicit ? " explicit" : ""));
  // Duplicates are not merged over the whole list: builtin stands first for the int that H
  // returns, and again at the end for the int of G.
  EXPECT_EQ(cands, (std::vector<std::string>{"builtin builtin", "example.com/m/b b",
                                             "strings str explicit", "builtin builtin"}));
  ImportChanges plan;
  // The plan names package a alone, so of the uses in H and G only a.Twice is picked; the local
  // variable Twice in G is not a use of the package.
  plan.names.insert_or_assign(a, "");
  std::vector<std::string> self;
  for (const StPackUse& u : frag_self_uses(edit, plan)) self.push_back(u.target.name);
  EXPECT_EQ(self, (std::vector<std::string>{"Twice"}));
}

TEST_F(AdaptFragTest, RefusesAnImportCycle) {
  // b imports a: its bare T cannot be written in a.
  auto src_name = f_->proj().id_at("b/b.go", "Inner ");
  auto dst_name = f_->proj().id_at("a/a.go", "Holder ");
  ASSERT_TRUE(src_name && dst_name);
  auto src = go_lang::child<go_lang::Type>(*src_name->parent());
  auto dst = go_lang::child<go_lang::Type>(*dst_name->parent());
  ASSERT_TRUE(src && dst);
  auto spf = f_->proj().file("b/b.go");
  auto dpf = f_->proj().file("a/a.go");
  const go_lang::StGoFile copy = dpf->second.convert_to_st();
  auto adapted =
      adapt_frag(f_->snapshot(), go_lang::NodeCtx{spf->first, spf->second, src->node()},
                 go_lang::NodeCtx{dpf->first, dpf->second, dst->node()}, copy.ast().model());
  ASSERT_FALSE(adapted);
  EXPECT_NE(adapted.error().message.find("import cycle"), std::string::npos)
      << adapted.error().message;
  // A refusal must come before the first edit, so the caller can go on using the tree it passed
  // in.
  EXPECT_FALSE(copy.ast().model().modified());
}

}  // namespace
}  // namespace adapt_frag_tests
}  // namespace qelvish::go_code_mods
