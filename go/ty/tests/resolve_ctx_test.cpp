// Capture points, names visible at a node, labels and import names.
#include <gtest/gtest.h>

#include <set>

#include "go/ty/labels/label_scope.hpp"
#include "go/ty/labels/labels.hpp"
#include "go/ty/resolve/import_names.hpp"
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/scope_event.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::go_ty {
namespace {

using namespace testing;
using go_lang::GoNodeKind;

const char* kSrc = R"(package p

import "fmt"

func f(a int) {
	x := 1
	if x > 0 {
		fmt.Println(x)
	}
	var (
		y = 2
		z = 3
	)
	w := y + z
L:
	for {
		break L
	}
	switch {
	case a > 0:
		q := 1
		_ = q
	}
	_ = func() {
	M:
		goto M
	}
	_ = w
}
)";

// "Start If@7" or "Decl VarSpec@12"; "none".
std::string event_text(const std::string& src,
                       const std::optional<ScopeEventAt<core::RawRef>>& ev) {
  if (!ev) return "none";
  auto line = [&](const core::RawRef& n) {
    return std::to_string(1 + std::count(src.begin(), src.begin() + n.offset(), '\n'));
  };
  if (auto* k = std::get_if<ScopeKey<core::RawRef>>(&*ev))
    return "Start " + std::string(scope_kind_name(k->kind)) + "@" + line(k->node);
  static constexpr const char* sites[] = {"VarSpec", "TySpec", "AssignStmt", "RangeClause"};
  const auto& d = std::get<DeclSite<core::RawRef>>(*ev);
  return "Decl " + std::string(sites[static_cast<int>(d.kind)]) + "@" + line(d.node);
}

TEST(ScopeEventTest, NearestEventBeforeANode) {
  const std::string src = kSrc;
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  const core::RawNode root = pack.files()[0].ast();
  const core::RawRef r(root);
  struct Row {
    std::string id;
    bool skip_first, with_decls;
    std::string want;
  };
  for (const Row& row : std::vector<Row>{
           // Inside an if body with no declaration before it: the body block.
           {"Println", false, true, "Start Block@7"},
           // The if condition lies in the if statement's scope.
           {"x#2", false, true, "Start If@7"},
           // The statement that holds the node is never the result: in the right side of
           // `w := y + z` the nearest site is the last spec of the var group before it.
           {"y#2", true, true, "Decl VarSpec@12"},
           {"y#2", false, true, "Decl VarSpec@12"},
           {"y#2", false, false, "Start FuncDecl@5"},
           {"q#2", false, true, "Decl AssignStmt@21"},
           {"q#1", true, true, "Start SwitchCase@20"},
           {"a#1", false, true, "Start FuncDecl@5"},
       }) {
    auto id = find_id_in(r, row.id);
    ASSERT_TRUE(id) << row.id;
    EXPECT_EQ(event_text(src, scope_event_before(*id, row.skip_first, row.with_decls)), row.want)
        << row.id << " " << row.skip_first << row.with_decls;
  }
}

// At white space or a semicolon after a statement, the statement is the sibling before the
// node once a semicolon (written or implied by the line end) ends it: its names are visible.
// A statement still being written, without its semicolon, is still the one the node is in.
TEST(ScopeEventTest, AfterTheSemicolonOfAStatement) {
  struct Row {
    std::string body;  // the function body, "|" the offset asked
    std::string want;
  };
  for (const Row& row : std::vector<Row>{
           {"\tx := 1\n\t|\n", "Decl AssignStmt@4"},
           {"\tx := 1\n|}", "Decl AssignStmt@4"},
           {"\tx := 1; |\n", "Decl AssignStmt@4"},
           {"\tx := 1 // c\n\n\t|\n", "Decl AssignStmt@4"},
           {"\tvar (\n\t\ta = 1\n\t\tb = 2\n\t)\n\t|\n", "Decl VarSpec@6"},
           {"\ttype t int\n\t|\n", "Decl TySpec@4"},
           {"\tfor i := 0; |; i++ {\n\t}\n", "Decl AssignStmt@4"},
           {"\tx := 1\n\tif true {\n\t}\n\t|\n", "Decl AssignStmt@4"},
           {"\tx := 1\n\tif true {\n\t\ty := 2\n\t\t|\n\t}\n", "Decl AssignStmt@6"},
           // Not ended yet: the node is inside the statement.
           {"\tx := 1 |\n", "Start FuncDecl@3"},
           {"\tx := f(1, |\n", "Start FuncDecl@3"},
           {"\tx := 1\n\ty := f(1, \n\t|\n", "Decl AssignStmt@4"},
           {"\tx := |\n", "Start FuncDecl@3"},
       }) {
    const std::string marked = "package p\n\nfunc f() {\n" + row.body + "}\n";
    const std::size_t at = marked.find('|');
    const std::string src = marked.substr(0, at) + marked.substr(at + 1);
    go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
    const core::RawNode root = pack.files()[0].ast();
    const std::vector<core::RawRef> toks = core::RawRef(root).tokens_at_offset(at);
    ASSERT_FALSE(toks.empty()) << row.body;
    EXPECT_EQ(event_text(src, scope_event_before(toks.front(), false, true)), row.want) << row.body;
  }
}

TEST(ResolveAtTest, VisibleNamesThenLabels) {
  auto stubs = provider({{"fmt", "fmt", GoPackKind::Prod, {}, {}, {}, {"Println"}}});
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", kSrc}});
  const core::RawNode root = pack.files()[0].ast();
  auto names_at = [&](const char* id, bool skip) {
    auto n = find_id_in(core::RawRef(root), id);
    std::vector<std::string> out;
    for (const auto& d : resolve_at(pack, *stubs, n->to_owned(), skip))
      out.push_back(std::visit([](const auto& v) { return v.name; }, d.v));
    return out;
  };
  auto has = [](const std::vector<std::string>& v, std::string_view n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  auto at_w = names_at("y#2", true);
  for (const char* n : {"a", "x", "y", "z", "fmt", "f", "len"}) EXPECT_TRUE(has(at_w, n)) << n;
  EXPECT_FALSE(has(at_w, "w"));
  EXPECT_FALSE(has(at_w, "q"));
  // The function's labels come last; a literal's label is its own.
  ASSERT_FALSE(at_w.empty());
  EXPECT_EQ(at_w.back(), "L");
  EXPECT_FALSE(has(at_w, "M"));
  auto in_lit = names_at("M#2", false);
  EXPECT_EQ(in_lit.back(), "M");
  EXPECT_FALSE(has(in_lit, "L"));
  EXPECT_TRUE(has(in_lit, "w"));
}

TEST(LabelsTest, DeclaredAndCollectedThroughClausesAndLoops) {
  const std::string src = R"(package p

func f(c chan int) {
A:
	for {
	B:
		for {
			break A
		}
	}
	switch {
	case true:
	C:
	}
	select {
	case <-c:
	A:
	}
	go func() {
	D:
	}()
}
)";
  go_lang::GoPack pack = make_pack({"p", GoPackKind::Prod}, "p", {{"a.go", src}});
  const core::RawNode root = pack.files()[0].ast();
  auto fn = ancestor(find_id_in(core::RawRef(root), "f"), GoNodeKind::FnDecl);
  auto body = go_lang::child<go_lang::BlockStmt>(*fn);
  std::vector<BasicDeclRef<std::string>> list;
  collect_fn_labels(body->node(), list);
  std::vector<std::string> names;
  for (const auto& l : list) names.push_back(std::get<BasicDeclRef<std::string>::Label>(l.v).name);
  // Duplicates are kept in walk order; a literal's labels are not the function's.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "A"}));

  intern::Interner in;
  LabelScope scope;
  declare_fn_labels(body->node(), in, scope);
  EXPECT_EQ(scope.size(), 3u);
  // Of two labels A the later wins.
  const auto& a = std::get<DeclRef::Label>(scope.at(*in.lookup("A")).v);
  EXPECT_EQ(a.id, list[3].get_if<BasicDeclRef<std::string>::Label>()->id);
}

TEST(ImportNamesTest, NamesOfImportSpecs) {
  go_lang::GoPack pack = make_pack(
      {"p", GoPackKind::Prod}, "p",
      {{"a.go",
        "package p\n\nimport (\n\t\"a\"\n\t. \"b\"\n\t_ \"c\"\n\tx \"d\"\n\ty \"d\"\n)\n"}});
  const core::RawNode root = pack.files()[0].ast();
  absl::flat_hash_map<std::string, std::string> names;
  std::vector<bool> not_blank;
  core::Descendants<core::RawRef> d{core::RawRef(root)};
  while (auto n = d.next()) {
    if (!n->kind().is_composite(go_lang::raw(GoNodeKind::ImportSpec))) continue;
    not_blank.push_back(id_is_not_blank(*n));
    record_import_name(names, *n);
  }
  EXPECT_EQ(not_blank, (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(names,
            (absl::flat_hash_map<std::string, std::string>{{"b", "."}, {"c", "_"}, {"d", "y"}}));
}

}  // namespace
}  // namespace qelvish::go_ty
