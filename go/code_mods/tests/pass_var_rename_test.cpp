/*
 * Tests the pass that picks new names for local declarations standing in the way of reserved
 * names, and the step that writes those names into an editable file. Each table row collects its
 * renames three ways: over the snapshot, over an editable copy of the package, and over an
 * editable package whose state all rows share. The three maps must be equal. The map is then
 * applied to a copy of its own for an exact comparison, and to one copy that gathers the edits of
 * all rows for a final check. Two smaller cases cover broken source and an empty map.
 */
#include "go/code_mods/pass_var_rename.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/code_mods/tests/mods_fixture.hpp"

namespace qelvish::go_code_mods {
namespace {

using testing::ModsFixture;

// Each function of the file is one row's function; mark(n) is the place of its reservation.
constexpr std::string_view kSrc = R"(package p

type S struct{ x int }

func mark(int) {}

func r1() {
	x := 1
	if x > 0 {
		mark(1)
	}
	_ = x
}

func r2() {
	mark(2)
	x := 1
	_ = x
}

func r3() {
	{
		mark(3)
		x := 1
		_ = x
	}
	{
		x := 2
		_ = x
	}
}

func r4() {
	mark(4)
	n2, v09, w1234 := 1, 2, 3
	_, _, _ = n2, v09, w1234
}

func r5() {
	mark(5)
	x := 1
	_ = x
}

func r6() {
	mark(6)
	x := 1
	x1 := 2
	_, _ = x, x1
}

func r7() {
	mark(7)
	x := 1
	{
		x1 := 2
		_ = x
		_ = x1
	}
}

func r8() {
	mark(8)
	x := 1
	_ = S{x: x}
	type y int
	var _ y = 1
}

func r9(x int) {
	for i := 0; i < x; i++ {
		mark(9)
	}
}

func r10() {
	mark(10)
	y := 1
	_ = y
}

func r11() {
	mark(11)
	var _ = 1
	x := 2
	_ = x
}
)";

// One case of the table. Its function and mark are looked up by text in kSrc, so a new row needs a
// function and a mark number of its own there.
struct Row {
  const char* name;
  std::string fn;    // the function's name
  std::string mark;  // "mark(n)"
  // Names claimed in the scope where mark(n) stands. A declaration of one of them in that scope,
  // or in a scope around it, has to give way.
  std::vector<std::string> reserved;
  // Names a rename must not choose. They are no reservations: alone they rename nothing.
  std::vector<std::string> kept;
  std::string want;  // the function afterwards
};

// The pass takes kept names as definitions. A row supplies only the name, so the target is left
// blank.
Def kept_var(const std::string& name) {
  return Def(Def::Var{name, Def::VarTarget(Def::VarTarget::Blank{})});
}

TEST(RenamePassTest, Table) {
  // A new name raises the trailing number or appends 1: n2 gives n3, v09 gives v10, x gives x1.
  // Renames can set off others. In r6, x takes x1, so the x1 declared beside it becomes x2. In r7
  // the inner x1 must move as well, or the renamed use of the outer x inside that block would read
  // the inner variable.
  const std::vector<Row> rows = {
      {"a declaration in an enclosing scope, with every use",
       "r1",
       "mark(1)",
       {"x"},
       {},
       "func r1() {\n\tx1 := 1\n\tif x1 > 0 {\n\t\tmark(1)\n\t}\n\t_ = x1\n}"},
      {"a declaration after the reservation point",
       "r2",
       "mark(2)",
       {"x"},
       {},
       "func r2() {\n\tmark(2)\n\tx1 := 1\n\t_ = x1\n}"},
      {"a sibling scope without reservation keeps its name",
       "r3",
       "mark(3)",
       {"x"},
       {},
       "func r3() {\n\t{\n\t\tmark(3)\n\t\tx1 := 1\n\t\t_ = x1\n\t}\n\t{\n\t\tx := 2\n\t\t_ = x\n"
       "\t}\n}"},
      {"trailing numbers continue; four digits are part of the base",
       "r4",
       "mark(4)",
       {"n2", "v09", "w1234"},
       {},
       "func r4() {\n\tmark(4)\n\tn3, v10, w12341 := 1, 2, 3\n\t_, _, _ = n3, v10, w12341\n}"},
      {"a kept name is never chosen",
       "r5",
       "mark(5)",
       {"x"},
       {"x1"},
       "func r5() {\n\tmark(5)\n\tx2 := 1\n\t_ = x2\n}"},
      {"a later declaration of the chosen name moves on",
       "r6",
       "mark(6)",
       {"x"},
       {},
       "func r6() {\n\tmark(6)\n\tx1 := 1\n\tx2 := 2\n\t_, _ = x1, x2\n}"},
      {"a nested declaration that would capture the new name is renamed too",
       "r7",
       "mark(7)",
       {"x"},
       {},
       "func r7() {\n\tmark(7)\n\tx1 := 1\n\t{\n\t\tx2 := 2\n\t\t_ = x1\n\t\t_ = x2\n\t}\n}"},
      {"field keys stay; a local type's name token is renamed",
       "r8",
       "mark(8)",
       {"x", "y"},
       {},
       "func r8() {\n\tmark(8)\n\tx1 := 1\n\t_ = S{x: x1}\n\ttype y1 int\n\tvar _ y1 = 1\n}"},
      {"a parameter of the function",
       "r9",
       "mark(9)",
       {"x"},
       {},
       "func r9(x1 int) {\n\tfor i := 0; i < x1; i++ {\n\t\tmark(9)\n\t}\n}"},
      {"a reservation that meets no declaration changes nothing",
       "r10",
       "mark(10)",
       {"z"},
       {},
       "func r10() {\n\tmark(10)\n\ty := 1\n\t_ = y\n}"},
      {"the blank identifier declares nothing and is never renamed, even when reserved",
       "r11",
       "mark(11)",
       {"_", "x"},
       {},
       "func r11() {\n\tmark(11)\n\tvar _ = 1\n\tx1 := 2\n\t_ = x1\n}"},
  };
  ModsFixture f;
  f.write("p/p.go", std::string(kSrc));
  ASSERT_TRUE(f.sync());
  auto pf = f.proj().file("p/p.go");
  ASSERT_TRUE(pf);
  const go_proj::GoProjSnapshot snap = f.snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  // Every row's renames also go into one copy, which must still type-check.
  const go_lang::StGoFile all = pf->second.convert_to_st();
  // One package state for every row's function serves each row's pass alike.
  const go_lang::StGoPack shared_pack = pf->first.convert_to_st();
  const core::StModel shared_tree = shared_pack.file_by_url(pf->second.url())->ast().model();
  std::vector<core::StNode> all_decls;
  for (const Row& r : rows) {
    // The parenthesis ends the name, so "r1(" cannot match r10 or r11. The token found is the
    // function's name, and its parent is the declaration.
    auto fn = f.proj().id_at("p/p.go", r.fn + "(");
    ASSERT_TRUE(fn);
    all_decls.emplace_back(shared_tree, fn->parent()->id());
  }
  // The state is built over the declarations of all rows, before the first row asks for one of
  // them. Nothing in it belongs to a single row: kept names and reservations come with each input.
  StRenamePackState shared(stubs, shared_pack, all_decls);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto name = f.proj().id_at("p/p.go", "func " + r.fn + "(");
    auto fn = f.proj().id_at("p/p.go", r.fn + "(");
    auto mark = f.proj().id_at("p/p.go", r.mark);
    ASSERT_TRUE(fn && mark);
    (void)name;
    const core::RawNode decl = *fn->parent();
    // The scope is that of the call, not of the function: in r1 it is the if body and in r9 the
    // loop body, while x is declared further out. These rows need the pass to look outward, as far
    // as the parameters.
    auto scope = scope_of(*mark);
    ASSERT_TRUE(scope);
    std::vector<Def> kept;
    for (const std::string& k : r.kept) kept.push_back(kept_var(k));
    RenamePassInput in{&stubs, pf->first, {decl}, kept, {}};
    // In r5 this shows that keeping x1 does not by itself move x.
    EXPECT_TRUE(collect_var_renames(in).empty()) << "without a reservation";
    in.reservations.push_back(Reservation{*scope, r.reserved});
    const RenameMap renames = collect_var_renames(in);
    // The pass over an editable copy of the package finds the same tokens (ids are kept).
    const go_lang::StGoPack st = pf->first.convert_to_st();
    // The copy holds a whole package, so the file is looked up by its URL first, and the
    // snapshot's node id then finds the same declaration in it.
    const core::StNode st_decl(st.file_by_url(pf->second.url())->ast().model(), decl.id());
    const core::StNode st_mark(st.file_by_url(pf->second.url())->ast().model(), mark->id());
    StRenamePassInput st_in{&stubs, st, {st_decl}, kept, {}};
    st_in.reservations.push_back(StReservation{*scope_of(st_mark), r.reserved});
    EXPECT_EQ(collect_var_renames(st_in), renames) << "editable";
    StRenamePassInput shared_in{
        &stubs, shared_pack, {core::StNode(shared_tree, decl.id())}, kept, {}};
    shared_in.reservations.push_back(
        StReservation{*scope_of(core::StNode(shared_tree, mark->id())), r.reserved});
    // The shared tree is never edited, since renames are applied to other copies only. An edit
    // here would leave the state describing names that are gone when the next row uses it.
    EXPECT_EQ(collect_var_renames(shared_in, shared), renames) << "shared package state";
    const go_lang::StGoFile copy = pf->second.convert_to_st();
    apply_renames(copy.ast().model(), renames);
    // Edits pile up in this copy. Each row changes only its own function, so the ids in later maps
    // still lead to the right tokens.
    apply_renames(all.ast().model(), renames);
    // Comparing the whole declaration also catches a rename too many, such as the x in the sibling
    // block of r3.
    EXPECT_EQ(core::StNode(copy.ast().model(), decl.id()).text(), r.want);
  }
  EXPECT_EQ(f.go_check("p/p.go", std::string(*all.ast().model().full_text())), "clean ok");
}

// Broken code around the declarations: what resolves is renamed, the rest is left alone.
TEST(RenamePassTest, BrokenFunction) {
  ModsFixture f;
  // Go inserts no semicolon after ":=", so the line break lets mark() become the value of x. What
  // breaks the function is the call in the next statement, whose parenthesis is never closed.
  f.write("p/p.go",
          "package p\n\nfunc mark() {}\n\nfunc f() {\n\tx := \n\tmark()\n\ty := undefined(x\n"
          "\t_ = y\n}\n");
  ASSERT_TRUE(f.sync());
  auto pf = f.proj().file("p/p.go");
  auto fn = f.proj().id_at("p/p.go", "f()");
  // The longer text skips the declaration of mark, which comes first in the file but is followed
  // by a body.
  auto mark = f.proj().id_at("p/p.go", "mark()\n\ty");
  ASSERT_TRUE(pf && fn && mark);
  const go_proj::GoProjSnapshot snap = f.snapshot();
  const go_proj::ProjStubProvider stubs = snap.stub_provider();
  RenamePassInput in{&stubs, pf->first, {*fn->parent()}, {}, {}};
  // "undefined" is reserved too, although nothing declares it, so there is no declaration to
  // rename and its use must stay.
  in.reservations.push_back(Reservation{*scope_of(*mark), {"x", "y", "undefined"}});
  const RenameMap renames = collect_var_renames(in);
  const go_lang::StGoFile copy = pf->second.convert_to_st();
  apply_renames(copy.ast().model(), renames);
  const std::string text(*copy.ast().model().full_text());
  EXPECT_NE(text.find("x1 := \n"), std::string::npos) << text;
  // A renamed call would read "undefined1(", which does not contain this text. The outcome for y,
  // declared in the damaged statement, is not checked.
  EXPECT_NE(text.find("undefined("), std::string::npos) << text;
}

TEST(RenamePassTest, ApplyEmptyMapChangesNothing) {
  ModsFixture f;
  f.write("p/p.go", "package p\n\nfunc f() { x := 1; _ = x }\n");
  ASSERT_TRUE(f.sync());
  auto pf = f.proj().file("p/p.go");
  ASSERT_TRUE(pf);
  const go_lang::StGoFile copy = pf->second.convert_to_st();
  apply_renames(copy.ast().model(), {});
  // A pass may find nothing to rename, as in r10, and applying its empty map must not mark the
  // file as changed.
  EXPECT_FALSE(copy.ast().model().modified());
}

}  // namespace
}  // namespace qelvish::go_code_mods
