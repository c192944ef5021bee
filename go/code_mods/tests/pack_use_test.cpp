/*
 * Checks how references to package-level declarations are found in a Go file, and how a reference
 * is rewritten when its target gets another package or name. The cases read one small module,
 * package p importing fmt and r, which is written and synced once for the suite. Collected uses
 * are flattened to strings, so a whole file compares as one ordered list. Rewrites edit an
 * editable copy whose nodes keep the ids of the original, so a use collected once can be found
 * again in each copy.
 */
#include "go/code_mods/pack_use.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"

namespace qelvish::go_code_mods {
namespace {

using testing::ModsFixture;
using K = ExtRefTarget::Kind;

// The tests share one fixture and only read from it. Edits go to copies made by convert_to_st, so
// the tests can run in any order or alone.
class PackUseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    f_ = new ModsFixture();
    f_->write_std("fmt/fmt.go", "package fmt\n\nfunc Println(a ...any) {}\n");
    // F is both a field of T and a package-level variable, and package r is imported as q, so
    // neither the spelling of a name nor the last element of an import path is enough to tell what
    // it refers to.
    f_->write("p/p.go",
              "package p\n\nimport (\n\t\"fmt\"\n\tq \"example.com/m/r\"\n)\n\n"
              "type T struct{ F int }\n\nfunc (T) M() {}\n\nvar V T\n\nconst C = 1\n\nvar F = 0\n\n"
              "func Use(x int) q.R {\n"
              "\tfmt.Println(V.F, C, x)\n"
              "\tV.M()\n"
              "\tvar t T = T{F: C}\n"
              "\t_ = t\n"
              "\treturn q.R(Use(C))\n"
              "}\n");
    f_->write("r/r.go", "package r\n\ntype R int\n");
    ASSERT_TRUE(f_->sync());
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }
  static ModsFixture* f_;
};
ModsFixture* PackUseTest::f_ = nullptr;

std::string describe(const PackUse& u) {
  // The entries must stand in the order of the Kind enumerators, because the kind's integer value
  // is the index. Constants have no entry of their own: the constant C prints as "Var".
  const char* kinds[] = {"Ty", "TyAlias", "Field", "Var", "Func", "Method"};
  std::string out = u.form == UseForm::Id ? "Id " : "Sel ";
  out += u.node.text_string();
  out += " -> ";
  out += kinds[static_cast<int>(u.target.kind)];
  out += " " + u.target.pid.path + "." + u.target.name;
  return out;
}

TEST_F(PackUseTest, CollectsEveryUseInOrder) {
  auto pf = f_->proj().file("p/p.go");
  ASSERT_TRUE(pf);
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  std::vector<std::string> got;
  for (const PackUse& u : collect_file_pack_uses(stubs, pf->first, pf->second))
    got.push_back(describe(u));
  // Declaring names, the field F (also as a composite-literal key, though a package-level F
  // exists), the method M, the parameter x and the local t are no uses;
  // predeclared types are members of builtin.
  const std::vector<std::string> want = {
      "Id int -> TyAlias builtin.int",   "Id T -> Ty example.com/m/p.T",
      "Id T -> Ty example.com/m/p.T",    "Id int -> TyAlias builtin.int",
      "Sel q.R -> Ty example.com/m/r.R", "Sel fmt.Println -> Func fmt.Println",
      "Id V -> Var example.com/m/p.V",   "Id C -> Var example.com/m/p.C",
      "Id V -> Var example.com/m/p.V",   "Id T -> Ty example.com/m/p.T",
      "Id T -> Ty example.com/m/p.T",    "Id C -> Var example.com/m/p.C",
      "Sel q.R -> Ty example.com/m/r.R", "Id Use -> Func example.com/m/p.Use",
      "Id C -> Var example.com/m/p.C",
  };
  // The order is that of the source and repeats are kept, so C is listed three times. In
  // q.R(Use(C)) the outer name comes first: q.R, then Use, then C.
  EXPECT_EQ(got, want);
  std::vector<std::string> quals;
  for (const PackUse& u : collect_file_pack_uses(stubs, pf->first, pf->second))
    if (u.form == UseForm::Sel) quals.push_back(import_name(u));
  // The qualifier is the name written before the dot, not the package's path: r appears as q, once
  // for the result type and once for the conversion.
  EXPECT_EQ(quals, (std::vector<std::string>{"q", "fmt", "q"}));
}

// Rewrites of uses in an editable copy of the file: each row picks a use by the text of its
// node (the nth occurrence) and changes it.
TEST_F(PackUseTest, Rewrites) {
  struct Row {
    const char* name;
    std::string node_text;  // the use's node text
    // Counts from 0 in collection order. For "T", 0 is the receiver, 1 the type of V, 2 the type
    // of t and 3 the composite literal, so row 3 leaves "var t T" as it is.
    int nth;
    std::string pack;  // set_pack name ("-": use set_name with `rename` instead)
    std::string rename;
    std::string want_line;  // the rewritten statement line
    UseForm want_form;
  };
  const std::vector<Row> rows = {
      {"empty name drops the qualifier", "fmt.Println", 0, "", "", "\tPrintln(V.F, C, x)",
       UseForm::Id},
      {"the same qualifier changes nothing", "fmt.Println", 0, "fmt", "",
       "\tfmt.Println(V.F, C, x)", UseForm::Sel},
      {"another qualifier replaces the old one", "q.R", 1, "z", "", "\treturn z.R(Use(C))",
       UseForm::Sel},
      {"a bare name inside a call gets a qualifier", "Use", 0, "p", "", "\treturn q.R(p.Use(C))",
       UseForm::Sel},
      {"a bare name in a composite literal type", "T", 3, "p", "", "\tvar t T = p.T{F: C}",
       UseForm::Sel},
      {"empty name on a bare name changes nothing", "C", 0, "", "", "\tfmt.Println(V.F, C, x)",
       UseForm::Id},
      {"set_name keeps the qualifier", "q.R", 1, "-", "S", "\treturn q.S(Use(C))", UseForm::Sel},
  };
  auto pf = f_->proj().file("p/p.go");
  ASSERT_TRUE(pf);
  const go_proj::GoProjSnapshot snap = f_->snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  const std::vector<PackUse> uses = collect_file_pack_uses(stubs, pf->first, pf->second);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new copy for each row keeps edits apart. With one copy, the first row would strip "fmt."
    // and the second would have no qualifier left to keep.
    const go_lang::StGoFile copy = pf->second.convert_to_st();
    const core::StModel tree = copy.ast().model();
    int seen = 0;
    std::optional<StPackUse> use;
    // The && moves the counter only when the text matches, so just one use can meet nth.
    for (const PackUse& u : uses)
      if (u.node.text_string() == r.node_text && seen++ == r.nth)
        use = use_counterpart(u, tree, u.node.id());
    ASSERT_TRUE(use);
    const GoPackId other{"example.com/m/z", GoPackKind::Prod};
    if (r.pack == "-")
      set_name(*use, r.rename);
    else
      set_pack(*use, r.pack, other);
    EXPECT_EQ(use->form, r.want_form);
    if (r.pack == "-") {
      EXPECT_EQ(use->target.name, r.rename);
    } else {
      // The target moves to the new package even in rows whose text stays the same, such as the
      // bare C with an empty name.
      EXPECT_EQ(use->target.pid, other);
    }
    const std::string text = std::string(*tree.full_text());
    // The leading tab and the final newline pin the whole line: "\tPrintln(" does not occur in
    // "\tfmt.Println(", so a qualifier left in place fails the row.
    EXPECT_NE(text.find(r.want_line + "\n"), std::string::npos) << text;
  }
}

TEST_F(PackUseTest, FieldsAndMethodsAreNoUses) {
  auto pf = f_->proj().file("p/p.go");
  ASSERT_TRUE(pf);
  const go_lang::StGoFile copy = pf->second.convert_to_st();
  // This text first occurs in the Println call, so the token is the field name in V.F. The method
  // target below is tried on the same token.
  auto id = f_->proj().id_at("p/p.go", "F, C, x");
  ASSERT_TRUE(id);
  auto tok = core::StNode::if_attached(copy.ast().model(), id->id());
  ASSERT_TRUE(tok);
  const GoPackId p{"example.com/m/p", GoPackKind::Prod};
  EXPECT_FALSE(pack_use_at_id(*tok, ExtRefTarget{K::Field, p, "F", "T", false}));
  EXPECT_FALSE(pack_use_at_id(*tok, ExtRefTarget{K::Method, p, "M", "T", false}));
  auto v = f_->proj().id_at("p/p.go", "V.F");
  ASSERT_TRUE(v);
  auto vtok = core::StNode::if_attached(copy.ast().model(), v->id());
  ASSERT_TRUE(vtok);
  auto use = pack_use_at_id(*vtok, ExtRefTarget{K::Var, p, "V", "", false});
  ASSERT_TRUE(use);
  // V stands before a dot, yet the form is Id: the dot selects a field of the variable, and V
  // itself carries no import qualifier.
  EXPECT_EQ(use->form, UseForm::Id);
}

}  // namespace
}  // namespace qelvish::go_code_mods
