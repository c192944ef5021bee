// Inline variable (at a read, at a write) and the duplicate commands, row by row. Every file a
// row executes to is checked with gofmt and go/types (row_check.hpp); refused rows must leave
// the text alone and say why in an error annotation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/stmt_rewrites.hpp"

namespace qelvish::go_code_cmds {
// These tests run the inline-variable and duplicate commands on small Go snippets held as strings,
// then compare the resulting text, annotations, diagnostics and selection. A `$0` in a snippet
// places the cursor. CmdFixture asks a command for its offers there, one offer is executed, and
// the outcome is applied to the text. Inline rows share one table runner for both commands. The
// replace tests depend on an earlier step: an analysis must run first, because its diagnostics are
// what a replace request carries.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inline_var_use_site();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inline_var_write_site();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_analyze_duplicates();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_replace_one_duplicate();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_replace_all_duplicates();
}  // namespace qelvish::go_code_cmds

namespace qelvish::go_code_cmds::testing {
namespace {

using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::CmdOutcome;
using go_code_cmd::RawCodeCmd;
using go_code_cmd::testing::check_go_files;
using go_code_cmd::testing::CmdFixture;

// Helpers the rows call.
const std::string kHelpers = R"(
type T struct{ n int }

func (t *T) M()       {}
func (t T) V() int    { return t.n }
func g() int          { return 1 }
func h(v int)         {}
func hs(v []int)      {}
func ht(v T)          {}
func hp(v *T)         {}
func two() (int, int) { return 1, 2 }
)";

// Before and expected texts are both built here, so comparing whole files also shows that the
// helpers were left alone. The body comes last, which lets a row declare its own package variable
// ahead of its function.
std::string file(std::string_view body) {
  return "package a\n" + kHelpers + "\n" + std::string(body);
}

// Rows are filled by position, so the field order matters and the defaults cover the common case
// of an enabled "Inline variable" that succeeds. An empty title means the row stops after checking
// that nothing is offered. A set `disabled` means the offer exists with that reason and is not
// run. Otherwise an empty `after` selects the refusal checks, and `refusal` is read only there.
struct InlineRow {
  const char* name;
  std::string before;        // the function, `$0` at the cursor
  std::string after;         // the function after the command; empty when the command refuses
  std::string refusal = {};  // the start of the refusal's error annotation
  std::string title = "Inline variable";  // empty: not offered
  std::optional<std::string> disabled = {};
};

// The offers at the row's cursor, asked as a request the user invoked (with types).
std::vector<go_code_cmd::CmdAction> offers(const CmdFixture& f,
                                           const std::shared_ptr<const RawCodeCmd>& cmd) {
  // The checker is built around the first token at the cursor. With no token there the handle
  // stays empty and the command is asked with a null checker, which is the untyped request.
  const core::RawNode root = f.ctx().file.ast();
  const auto toks = root.tokens_at_offset(f.ctx().range.start);
  // The handle must stay alive across the call below, because `actions` receives only the raw
  // pointer from `get()`.
  go_code_cmds::CheckerHandle cx;
  if (!toks.empty()) cx = checker_around(f.ctx(), toks.front());
  return f.actions(cmd, {}, cx.get());
}

// Only errors are collected. A refusal may also carry informational marks, such as the "Definition
// #0" notes, and those must not upset the count of one error that the runner expects.
std::vector<std::string> errors_of(const go_code_cmd::CodeCmdResult& r) {
  std::vector<std::string> out;
  for (const auto& c : r.changes)
    if (const auto* a = std::get_if<AnnotateLine>(&c); a && a->kind == AnnotationKind::Error)
      out.push_back(a->text);
  return out;
}

// Runs one command over a table. Each row goes through the same gates in order: offered or not,
// title, disabled reason, execution, then either the refusal checks or the text comparison. A gate
// that settles the row moves on to the next one, so later steps can rely on what earlier ones
// established.
void run_inline_rows(const std::shared_ptr<const RawCodeCmd>& cmd,
                     const std::vector<InlineRow>& rows) {
  // Pairs of row name and resulting file, gathered over the loop so the Go check runs once for the
  // whole table and can name the row.
  std::vector<std::pair<std::string, std::string>> results;
  for (const InlineRow& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(file(row.before));
    const auto actions = offers(f, cmd);
    if (row.title.empty()) {
      // The message is evaluated only when the expectation fails, that is when `actions` has an
      // element, so `front()` is not reached on an empty list.
      EXPECT_TRUE(actions.empty()) << "offered \"" << actions.front().title << "\"";
      continue;
    }
    // Exactly one offer is required. Leaving the row here also protects the `front()` calls below
    // from an empty list.
    if (actions.size() != 1 || actions.front().title != row.title) {
      ADD_FAILURE() << "offered " << actions.size() << " actions";
      continue;
    }
    // Both sides are optional, so an enabled offer where a reason was expected fails just as a
    // wrong reason does.
    EXPECT_EQ(actions.front().disabled, row.disabled);
    if (row.disabled) continue;
    go_code_cmd::CmdAction sent = actions.front();
    // The arguments are dumped to JSON text and parsed again, so execution sees only what survives
    // serialization, as it would for a request sent back by a client.
    sent.args = nlohmann::json::parse(sent.args.get().dump());
    CmdOutcome out = f.exec(cmd, sent);
    // A refusal is a successful outcome that carries an error annotation. A failed outcome is a
    // different thing and is a test failure even in a row that expects a refusal.
    if (!out) {
      ADD_FAILURE() << "execution failed: " << out.error().message;
      continue;
    }
    const std::string text = f.after(*out);
    if (row.after.empty()) {
      // The text is compared before the annotation, so a command that edits and then reports an
      // error is caught too.
      EXPECT_EQ(text, f.text()) << "a refusal changed the text";
      const auto errors = errors_of(*out);
      // Fatal, because the next line reads `errors.front()`. Two errors are as wrong as none.
      ASSERT_EQ(errors.size(), 1u) << text;
      // Only the start is compared, so a row can give "Can't inline: the value calls" and leave
      // the rest of the message free.
      EXPECT_TRUE(errors.front().starts_with(row.refusal)) << errors.front();
      continue;
    }
    // On a row that should succeed, an error annotation fails the test even if the text came out
    // right.
    for (const std::string& e : errors_of(*out)) ADD_FAILURE() << e;
    EXPECT_EQ(text, file(row.after));
    // Only texts that match go on to the Go check. A mismatch has been reported by the line above
    // and would gain nothing from a second report.
    if (text == file(row.after)) results.emplace_back(row.name, text);
  }
  check_go_files(results);
}

// At a read, one write must reach the cursor, and its value must mean the same there as where it
// was written. Rows therefore refuse when an operand is written, has its address taken or is
// shadowed, and when memory the value reads may change. The declaration goes only if nothing else
// uses the variable: with `x := a + b`, a lone `x * 2` becomes `(a + b) * 2` and the declaration
// disappears, while a second `h(x)` keeps it.
TEST(InlineVarUseSite, Rows) {
  // The constant rows turn on Go's typing. With `x := 7`, `x / 2.0` is integer division giving 3,
  // but `7 / 2.0` is constant arithmetic giving 3.5, so it is refused; `x / a` with an int `a` may
  // become `7 / a`. Likewise `int32(x)` with x holding `1 << 40` compiles, whereas `int32(1 <<
  // 40)` overflows as a constant. New slices are refused in a loop or for two reads, since
  // inlining would make several objects where there was one.
  const std::vector<InlineRow> rows = {
      {"only read: the declaration goes",
       "func f(a, b int) int {\n\tx := a + b\n\treturn $0x * 2\n}\n",
       "func f(a, b int) int {\n\treturn (a + b) * 2\n}\n"},
      {"another read keeps the declaration",
       "func f(a, b int) {\n\tx := a + b\n\th($0x)\n\th(x)\n}\n",
       "func f(a, b int) {\n\tx := a + b\n\th(a + b)\n\th(x)\n}\n"},
      {"another write keeps the declaration",
       "func f() {\n\tx := 1\n\th($0x)\n\tx = 2\n\th(x)\n}\n",
       "func f() {\n\tx := 1\n\th(1)\n\tx = 2\n\th(x)\n}\n"},
      {"two reaching writes", "func f(c bool) {\n\tx := 1\n\tif c {\n\t\tx = 2\n\t}\n\th($0x)\n}\n",
       "", "We have 2 reaching definitions. Can inline only if we have 1."},
      {"an operand's field changed in place in between",
       "func f() {\n\tv := T{}\n\tw := v\n\tv.n = 1\n\tht($0w)\n}\n", "",
       "Can't inline: the variable or a variable of the value is changed in place"},
      {"an operand's field incremented in between",
       "func f() {\n\tv := T{}\n\tw := v\n\tv.n++\n\tht($0w)\n}\n", "",
       "Can't inline: the variable or a variable of the value is changed in place"},
      {"the variable's own field changed in place",
       "func f() {\n\tv := T{}\n\tw := v\n\tw.n = 1\n\tht($0w)\n}\n", "",
       "Can't inline: the variable or a variable of the value is changed in place"},
      {"no value", "func f() {\n\tvar x int\n\th($0x)\n}\n", "",
       "Can't find write expr for the variable"},
      {"a call in the value", "func f() {\n\tx := g()\n\th($0x)\n}\n", "",
       "Can't inline: the value calls"},
      {"a receive in the value", "func f(c chan int) {\n\tx := <-c\n\th($0x)\n}\n", "",
       "Can't inline: the value calls"},
      {"an operand written in between", "func f(a int) {\n\tx := a + 1\n\ta = 5\n\th($0x)\n}\n", "",
       "Can't inline: a variable of the value is written"},
      {"an operand written through its address",
       "func f(a int) {\n\tx := a + 1\n\tp := &a\n\t*p = 5\n\th($0x)\n}\n", "",
       "Can't inline: a variable of the value has its address taken"},
      {"an operand a closure may change",
       "func f(a int) {\n\tinc := func() { a++ }\n\tx := a + 1\n\tinc()\n\th($0x)\n}\n", "",
       "Can't inline: a variable of the value has its address taken"},
      {"an operand written later in the loop",
       "func f(a int) {\n\tx := a + 1\n\tfor i := 0; i < 3; i++ {\n\t\th($0x)\n\t\ta++\n\t}\n}\n",
       "", "Can't inline: a variable of the value is written"},
      {"a loop that leaves the operands alone",
       "func f(a int) {\n\tx := a + 1\n\tfor i := 0; i < 3; i++ {\n\t\th($0x)\n\t}\n}\n",
       "func f(a int) {\n\tfor i := 0; i < 3; i++ {\n\t\th(a + 1)\n\t}\n}\n"},
      {"a new slice in a loop",
       "func f() {\n\tx := []int{1}\n\tfor i := 0; i < 3; i++ {\n\t\ths($0x)\n\t}\n}\n", "",
       "Can't inline: the value makes a new object"},
      {"a new slice read once", "func f() {\n\tx := []int{1}\n\ths($0x)\n}\n",
       "func f() {\n\ths([]int{1})\n}\n"},
      {"a new slice read twice", "func f() {\n\tx := []int{1}\n\ths($0x)\n\ths(x)\n}\n", "",
       "Can't inline: the value makes a new object"},
      {"a read in a function literal",
       "func f(a int) func() {\n\tx := a + 1\n\treturn func() { h($0x) }\n}\n", "",
       "Can't inline: the read is in a function literal"},
      {"a package variable stored to in between",
       "var pv = 1\n\nfunc f() {\n\tx := pv\n\tpv = 2\n\th($0x)\n}\n", "",
       "Can't inline: the value reads memory"},
      {"a package variable", "var pv = 1\n\nfunc f() {\n\tx := pv\n\th($0x)\n}\n",
       "var pv = 1\n\nfunc f() {\n\th(pv)\n}\n"},
      {"a field through a pointer, a call in between",
       "func f(t *T) {\n\tx := t.n\n\tg()\n\th($0x)\n}\n", "",
       "Can't inline: the value reads memory"},
      {"a field through a pointer, a call in the read's statement",
       "func f(t *T) {\n\tx := t.n\n\th(g() + $0x)\n}\n", "",
       "Can't inline: the value reads memory"},
      {"a field through a pointer, stored to after the read",
       "func f(t *T) {\n\tx := t.n\n\tt.n = $0x + 1\n}\n", "func f(t *T) {\n\tt.n = t.n + 1\n}\n"},
      {"an element of a slice, stored to in between",
       "func f(s []int) {\n\tx := s[0]\n\ts[0] = 2\n\th($0x)\n}\n", "",
       "Can't inline: the value reads memory"},
      {"an untyped constant into a conversion",
       "func f() int32 {\n\tx := 1 << 40\n\treturn int32($0x)\n}\n", "",
       "Can't inline: the constant would take another type"},
      {"an untyped constant beside another constant",
       "func f() int {\n\tx := 7\n\treturn $0x / 2.0\n}\n", "",
       "Can't inline: the constant would take another type"},
      {"an untyped constant beside a typed operand",
       "func f(a int) int {\n\tx := 7\n\treturn $0x / a\n}\n",
       "func f(a int) int {\n\treturn 7 / a\n}\n"},
      {"a declared type the value lacks",
       "func f() interface{} {\n\tvar x int64 = 5\n\treturn $0x\n}\n", "",
       "Can't inline: the value has another type"},
      {"a pointer method on a composite literal", "func f() {\n\tv := T{}\n\t$0v.M()\n}\n",
       "func f() {\n\t(&T{}).M()\n}\n"},
      {"a pointer method while the variable is read again",
       "func f() {\n\tv := T{}\n\t$0v.M()\n\tht(v)\n}\n", "",
       "Can't inline: the read uses the variable itself"},
      {"the address of a composite literal", "func f() {\n\tv := T{}\n\thp(&$0v)\n}\n",
       "func f() {\n\thp(&T{})\n}\n"},
      {"a field assignment", "func f() {\n\tv := T{}\n\t$0v.n = 1\n\tht(v)\n}\n", "",
       "Can't inline: the read uses the variable itself"},
      {"a shadowed operand",
       "func f(a int) {\n\tx := a + 1\n\t{\n\t\ta := 3\n\t\th($0x)\n\t\th(a)\n\t}\n}\n", "",
       "Can't inline: a name of the value means something else"},
      {"one name of a multi-name declaration",
       "func f(a, b int) {\n\ty, x := 1, a+b\n\th($0x)\n\th(y)\n}\n",
       "func f(a, b int) {\n\ty := 1\n\th(a + b)\n\th(y)\n}\n"},
      {"a remaining name declared before turns := into =",
       "func f(a, b int) {\n\ty := 0\n\th(y)\n\ty, x := 1, a+b\n\th($0x)\n\th(y)\n}\n",
       "func f(a, b int) {\n\ty := 0\n\th(y)\n\ty = 1\n\th(a + b)\n\th(y)\n}\n"},
      {"a comment on the declaration", "func f(a int) {\n\tx := a + 1 // why\n\th($0x)\n}\n", "",
       "Can't inline: the declaration's comment would be lost"},
      {"a comment inside the value travels",
       "func f(a int) {\n\tx := a + /* one */ 1\n\th($0x)\n}\n",
       "func f(a int) {\n\th(a + /* one */ 1)\n}\n"},
      {"a spec of a grouped var",
       "func f(a int) {\n\tvar (\n\t\tx = a + 1\n\t\ty = 2\n\t)\n\th($0x * y)\n}\n",
       "func f(a int) {\n\tvar (\n\t\ty = 2\n\t)\n\th((a + 1) * y)\n}\n"},
      {"one name of a var spec", "func f(a int) {\n\tvar x, y = a, 2\n\th($0x + y)\n}\n",
       "func f(a int) {\n\tvar y = 2\n\th(a + y)\n}\n"},
      {"the receive of a select case",
       "func f(c chan int) {\n\tselect {\n\tcase v := <-c:\n\t\th($0v)\n\t}\n}\n", "", "",
       "Inline variable", "Can't inline"},
      {"an assigned name", "func f() {\n\tx := 1\n\t$0x = 5\n\th(x)\n}\n", "", "", ""},
      {"an incremented name", "func f() {\n\tx := 1\n\t$0x++\n\th(x)\n}\n", "", "", ""},
      {"a parameter", "func f(a int) {\n\th($0a)\n}\n", "", "", "Inline variable", "Can't inline"},
      {"a local constant", "func f() {\n\tconst c = 1\n\th($0c)\n}\n", "", "", ""},
  };
  // Disabled offers appear in this table alone: a select receive and a parameter show the command
  // greyed out with a reason, while a constant or an assigned name gets no offer.
  run_inline_rows(make_inline_var_use_site(), rows);
}

// These calls pass no checker, unlike `offers`. The same snippets with types do yield an action,
// so the missing types are what suppress it.
TEST(InlineVarUseSite, NotOfferedWithoutTypes) {
  CmdFixture f(file("func f() {\n\tx := 1\n\th($0x)\n}\n"));
  EXPECT_TRUE(f.actions(make_inline_var_use_site()).empty());
  // Nor at the write: whether any read can take the value needs the types.
  CmdFixture w(file("func f() {\n\t$0x := 1\n\th(x)\n}\n"));
  EXPECT_TRUE(w.actions(make_inline_var_write_site()).empty());
}

// When several writes reach the read, the refusal also points at each of them. This test pins
// those notes, which the table's runner filters out.
TEST(InlineVarUseSite, DefinitionsAreAnnotatedAtTheirNames) {
  CmdFixture f(file("func f(c bool) {\n\tx := 1\n\tif c {\n\t\tx = 2\n\t}\n\th($0x)\n}\n"));
  const auto actions = offers(f, make_inline_var_use_site());
  ASSERT_EQ(actions.size(), 1u);
  CmdOutcome out = f.exec(make_inline_var_use_site(), actions.front());
  ASSERT_TRUE(out);
  // The pairs keep the order of the changes, so the numbering and the order of emission are
  // checked together.
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const auto& c : out->changes)
    if (const auto* a = std::get_if<AnnotateLine>(&c); a && a->kind == AnnotationKind::Info)
      got.emplace_back(a->text, a->offset);
  // Gives the offset just past the name. The `+ 1` is the length of `x`, so this works only for
  // needles that begin with a one-letter name.
  const auto end_of = [&](std::string_view needle) {
    const auto r = f.range_of(needle);
    return static_cast<std::uint64_t>(r.start + 1);
  };
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                     {"Definition #0", end_of("x := 1")}, {"Definition #1", end_of("x = 2")}}));
}

// At a write, each read is judged on its own. With `x := a + 1`, a read, `a = 2` and a second
// read, only the first read becomes `a + 1`; the second keeps `x`, so the declaration stays. When
// no read can take the value the command is not offered at all, where the read-side command would
// make the offer and then refuse. The rows without an offer hence have an empty title instead of a
// refusal text.
TEST(InlineVarWriteSite, Rows) {
  // A plain assignment has its own title, "Inline write", and is removed while the earlier
  // declaration stays: `x = 2` followed by `h(x)` becomes `h(2)`. Parentheses appear only where
  // precedence asks for them, so `a * 2` put into `x + 1` gives `a*2 + 1`, spaced as gofmt does.
  const std::vector<InlineRow> rows = {
      {"every read", "func f(a, b int) {\n\t$0x := a + b\n\th(x)\n\th(x * 2)\n}\n",
       "func f(a, b int) {\n\th(a + b)\n\th((a + b) * 2)\n}\n"},
      {"a read two writes reach",
       "func f(c bool) {\n\t$0x := 1\n\tif c {\n\t\tx = 2\n\t}\n\th(x)\n}\n", "", "", ""},
      {"a later write keeps the declaration",
       "func f() {\n\t$0x := 1\n\th(x)\n\tx = 2\n\th(x)\n}\n",
       "func f() {\n\tx := 1\n\th(1)\n\tx = 2\n\th(x)\n}\n"},
      {"a plain assignment goes", "func f() {\n\tx := 1\n\th(x)\n\t$0x = 2\n\th(x)\n}\n",
       "func f() {\n\tx := 1\n\th(x)\n\th(2)\n}\n", "", "Inline write"},
      {"a read another write also reaches stays",
       "func f(c bool) {\n\t$0x := 1\n\th(x)\n\tif c {\n\t\tx = 2\n\t}\n\th(x)\n}\n",
       "func f(c bool) {\n\tx := 1\n\th(1)\n\tif c {\n\t\tx = 2\n\t}\n\th(x)\n}\n"},
      {"two results", "func f() {\n\t$0a, b := two()\n\th(a + b)\n}\n", "", "", ""},
      {"no value", "func f() {\n\tvar $0x int\n\th(x)\n}\n", "", "", ""},
      {"a call in the value", "func f() {\n\t$0x := g()\n\th(x)\n}\n", "", "", ""},
      {"a parameter's own value reaches the read too",
       "func f(a int) {\n\tif a < 0 {\n\t\t$0a = 0\n\t}\n\th(a)\n}\n", "", "", ""},
      {"an operand's field changed in place before the read",
       "func f() {\n\tv := T{}\n\t$0w := v\n\tv.n = 1\n\tht(w)\n}\n", "", "", ""},
      {"a new slice read twice", "func f() {\n\t$0x := []int{1}\n\ths(x)\n\ths(x)\n}\n", "", "",
       ""},
      {"an operand written before one read",
       "func f(a int) {\n\t$0x := a + 1\n\th(x)\n\ta = 2\n\th(x)\n}\n",
       "func f(a int) {\n\tx := a + 1\n\th(a + 1)\n\ta = 2\n\th(x)\n}\n"},
      {"a var spec", "func f(a int) {\n\tvar $0x = a * 2\n\th(x + 1)\n}\n",
       "func f(a int) {\n\th(a*2 + 1)\n}\n"},
      {"the receive of a select case",
       "func f(c chan int) {\n\tselect {\n\tcase $0v := <-c:\n\t\th(v)\n\t}\n}\n", "", "", ""},
      {"a compound assignment", "func f() {\n\tx := 1\n\t$0x += 2\n\th(x)\n}\n", "", "", ""},
      {"a variable of the enclosing function",
       "func f() {\n\tx := 1\n\tfunc() {\n\t\t$0x = 2\n\t\th(x)\n\t}()\n\th(x)\n}\n", "", "", ""},
      {"a constant", "func f() {\n\tconst $0c = 1\n\th(c)\n}\n", "", "", ""},
      // The offers above that the run refuses are not made: a call read twice.
      {"a call read twice", "func f() {\n\t$0x := g()\n\th(x)\n\th(x)\n}\n", "", "", ""},
  };
  run_inline_rows(make_inline_var_write_site(), rows);
}

// The first read is reached by the cursor's write alone and is inlined. The last one is also
// reached by `x = 2`, so it is left and marked.
TEST(InlineVarWriteSite, MarksTheReadsLeftAndSelectsTheFirst) {
  CmdFixture f(file("func f(c bool) {\n\t$0x := 1\n\th(x)\n\tif c {\n\t\tx = 2\n\t}\n\th(x)\n}\n"));
  const auto cmd = make_inline_var_write_site();
  const auto actions = offers(f, cmd);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions.front().kind, go_code_cmd::CmdKind::RefactorInline);
  CmdOutcome out = f.exec(cmd, actions.front());
  ASSERT_TRUE(out);
  // Annotation and selection offsets refer to the edited text, so they are looked up here and not
  // in `f.text()`.
  const std::string text = f.after(*out);
  std::vector<std::string> marks;
  std::optional<go_code_cmd::ByteRange> sel;
  for (const auto& c : out->changes) {
    // Four characters after the offset tell the places apart: the remaining read shows `x)` and
    // the closing brace, the inlined one shows `1)` and the next line's tab.
    if (const auto* a = std::get_if<AnnotateLine>(&c))
      marks.push_back(a->text + "@" + text.substr(a->offset, 4));
    if (const auto* s = std::get_if<go_code_cmd::SetSelection>(&c)) sel = s->range;
  }
  // The comparison is ordered: marks for the reads left over come before those for the inlined
  // ones.
  EXPECT_EQ(marks, (std::vector<std::string>{"Unable to inline@x)\n}", "Inlined@1)\n\t"}));
  ASSERT_TRUE(sel);
  // The selection covers exactly the inserted value, not the call around it.
  EXPECT_EQ(text.substr(sel->start, sel->len), "1");
}

// ---- duplicates ----

struct Mark {
  std::string text;                  // the annotation
  std::string at;                    // the text at its offset, as long as the duplicate
  std::optional<std::uint64_t> idx;  // the diagnostic's index, when one follows
};

// Folds a flat list of changes into marks. A diagnostic belongs to the annotation emitted just
// before it, so the command must emit each pair in that order. A duplicate that cannot be replaced
// has an annotation and no diagnostic, which leaves its index empty.
std::vector<Mark> marks_of(const go_code_cmd::CodeCmdResult& r, const std::string& text) {
  std::vector<Mark> out;
  for (const auto& c : r.changes) {
    if (const auto* a = std::get_if<AnnotateLine>(&c))
      out.push_back({a->text, text.substr(a->offset, 5), std::nullopt});
    if (const auto* d = std::get_if<go_code_cmd::AddDiagnostic>(&c)) {
      // The checks are non-fatal because this function returns a value, and the fatal gtest macros
      // need a void function. The condition further down repeats them, so a failed check does not
      // lead to a read of missing data.
      EXPECT_FALSE(out.empty());
      auto data = d->diag.duplicate_data();
      EXPECT_TRUE(data);
      EXPECT_EQ(d->diag.message, "Duplicate");
      if (data && !out.empty()) out.back().idx = data->idx;
    }
  }
  return out;
}

// Needed to compare vectors of marks with EXPECT_EQ. The index takes part, so a duplicate that
// should be replaceable but has no diagnostic counts as different.
bool operator==(const Mark& a, const Mark& b) {
  return a.text == b.text && a.at == b.at && a.idx == b.idx;
}
// gtest picks this overload up by argument lookup, so it has to live in the same namespace as
// Mark. A failure then prints as `Duplicate@a + b#0` in place of raw bytes.
void PrintTo(const Mark& m, std::ostream* os) {
  *os << m.text << "@" << m.at << (m.idx ? "#" + std::to_string(*m.idx) : "");
}

// The `at` texts in `marks` are five characters long, whatever the expression's length, because
// `marks_of` cuts that many. A three-character `t.n` is therefore written with the `)` and newline
// that follow it.
struct AnalyzeRow {
  const char* name;
  std::string before;
  std::vector<Mark> marks;  // empty: not offered
};

// The search covers copies of the value that come after the declaration and where the variable is
// in scope. A copy that can be replaced gets an index, counted from 0. A copy that a write may
// precede on one branch is still shown, with the reason it must stay, while a copy after a write
// on every path is not shown at all.
TEST(AnalyzeDuplicates, Rows) {
  const auto cmd = make_analyze_duplicates();
  const std::vector<AnalyzeRow> rows = {
      {"two later copies",
       "func f(a, b int) {\n\tvar $0x = a + b\n\ty := a + b\n\th(a + b)\n\th(x + y)\n}\n",
       {{"Duplicate", "a + b", 0}, {"Duplicate", "a + b", 1}}},
      {"no value",
       "func f() {\n\tvar $0x int\n\th(x)\n}\n",
       {{"No expression. Can't find duplicates", "x int", std::nullopt}}},
      {"no copy",
       "func f(a, b int) {\n\t$0x := a + b\n\th(x)\n}\n",
       {{"No Duplicates Found", "a + b", std::nullopt}}},
      {"a copy before the declaration and one after a write on every path",
       "func f(a, b int) {\n\th(a + b)\n\t$0x := a + b\n\th(x)\n\tx = 0\n\th(a + b + x)\n}\n",
       {{"No Duplicates Found", "a + b", std::nullopt}}},
      {"a copy after a write on one branch cannot be replaced",
       "func f(a, b int, c bool) {\n\t$0x := a + b\n\tif c {\n\t\tx = 0\n\t}\n\th(a + "
       "b)\n\th(x)\n}\n",
       {{"Duplicate (can't replace: the variable may hold another value there)", "a + b",
         std::nullopt}}},
      {"an operand written in between",
       "func f(a, b int) {\n\t$0x := a + b\n\ta = 5\n\th(a + b)\n\th(x)\n}\n",
       {{"Duplicate (can't replace: a variable of the expression is written in between)", "a + b",
         std::nullopt}}},
      {"an operand's field changed in place in between (the csv reader's position)",
       "func f() {\n\tpos := T{}\n\t$0x := pos.n\n\tpos.n += 2\n\th(pos.n)\n\th(x)\n}\n",
       {{"Duplicate (can't replace: the variable or a variable of the expression is changed in "
         "place in between)",
         "pos.n", std::nullopt}}},
      {"a copy where the variable is out of scope",
       "func f(a, b int, c bool) {\n\tif c {\n\t\tvar $0x = a + b\n\t\th(x)\n\t}\n\th(a + b)\n}\n",
       {{"No Duplicates Found", "a + b", std::nullopt}}},
      {"written alike only: the operands inside parentheses match, the swapped ones do not",
       "func f(a, b int) {\n\t$0x := a+b\n\th(x)\n\th((a+b))\n\th(b+a)\n\th(a + /* c */ b)\n}\n",
       {{"Duplicate", "a+b))", 0}, {"Duplicate", "a + /", 1}}},
      {"the left side is no copy, an index inside it is",
       "func f(m map[int]int, s []int, k int) {\n\t$0x := m[k]\n\tm[k] = 1\n\ts[m[k]] = "
       "1\n\th(x)\n}\n",
       {{"Duplicate (can't replace: the expression reads memory that may change)", "m[k]]",
         std::nullopt}}},
      {"a field through a pointer with a call in between",
       "func f(t *T) {\n\t$0x := t.n\n\tg()\n\th(t.n)\n\th(x)\n}\n",
       {{"Duplicate (can't replace: the expression reads memory that may change)", "t.n)\n",
         std::nullopt}}},
      {"a field through a pointer, nothing in between",
       "func f(t *T) {\n\t$0x := t.n\n\th(t.n)\n\th(x)\n}\n",
       {{"Duplicate", "t.n)\n", 0}}},
      {"a call",
       "func f() {\n\t$0x := g()\n\th(g())\n\th(x)\n}\n",
       {{"Duplicate (can't replace: the expression calls a function or receives from a channel)",
         "g())\n", std::nullopt}}},
      {"an assignment to a variable declared elsewhere",
       "func f(a, b int) {\n\tvar x int\n\t$0x = a + b\n\th(a + b)\n\th(x)\n}\n",
       {{"No Duplicates Found", "a + b", std::nullopt}}},
      {"a use", "func f(a int) {\n\tx := a\n\th($0x)\n}\n", {}},
      {"a parameter", "func f($0a int) {\n\th(a)\n}\n", {}},
      {"a compound assignment", "func f(a int) {\n\tx := a\n\t$0x += 1\n\th(x)\n}\n", {}},
  };
  for (const AnalyzeRow& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(file(row.before));
    // No checker is passed, so the offer rests on syntax alone. That is why even a declaration
    // with no value is offered and answers with an annotation.
    const auto actions = f.actions(cmd);
    if (row.marks.empty()) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions.front().title, "Analyze duplicates...");
    CmdOutcome out = f.exec(cmd, actions.front());
    ASSERT_TRUE(out) << out.error().message;
    // Analysis only marks. Because the text stays the same, the offsets can be read against the
    // original text on the next line.
    EXPECT_EQ(f.after(*out), f.text());
    EXPECT_EQ(marks_of(*out, f.text()), row.marks);
  }
}

// The diagnostics of an analysis run from the `$0` identifier, as the editor keeps them.
std::vector<go_checker::Diag> analysis_diags(const CmdFixture& f) {
  // The replace commands find their duplicate through the data in these diagnostics, so tests of
  // them must start here. If nothing is offered or the run fails, the list is empty, and callers
  // check its size before indexing into it.
  const auto cmd = make_analyze_duplicates();
  const auto actions = f.actions(cmd);
  EXPECT_EQ(actions.size(), 1u);
  if (actions.empty()) return {};
  CmdOutcome out = f.exec(cmd, actions.front());
  std::vector<go_checker::Diag> diags;
  if (out)
    for (const auto& c : out->changes)
      if (const auto* d = std::get_if<go_code_cmd::AddDiagnostic>(&c)) diags.push_back(d->diag);
  return diags;
}

// After one replacement the duplicates still left are marked again and renumbered from 0, and the
// selection moves to one of them: the next copy, or the last remaining one when the final copy was
// replaced. Replacing all leaves no marks and selects the copy the request came from.
TEST(ReplaceDuplicates, Rows) {
  struct ReplaceRow {
    const char* name;
    std::shared_ptr<const RawCodeCmd> cmd;
    std::size_t diag;   // which diagnostic of the analysis the request carries
    std::string after;  // `$0` marks the caret or the selection's start
    std::vector<Mark> marks;
  };
  // Three copies follow the declaration, giving the diagnostics 0, 1 and 2. The declaration's own
  // `a + b` is not one of them.
  const std::string three =
      "func f(a, b int) {\n\t$0x := a + b\n\th(a + b)\n\th(a + b)\n\th(a + b)\n\th(x)\n}\n";
  const std::vector<ReplaceRow> rows = {
      {"the first of three",
       make_replace_one_duplicate(),
       0,
       "func f(a, b int) {\n\tx := a + b\n\th(x)\n\th($0a + b)\n\th(a + b)\n\th(x)\n}\n",
       {{"Duplicate", "a + b", 0}, {"Duplicate", "a + b", 1}}},
      {"the last of three",
       make_replace_one_duplicate(),
       2,
       "func f(a, b int) {\n\tx := a + b\n\th(a + b)\n\th($0a + b)\n\th(x)\n\th(x)\n}\n",
       {{"Duplicate", "a + b", 0}, {"Duplicate", "a + b", 1}}},
      {"all, from the second",
       make_replace_all_duplicates(),
       1,
       "func f(a, b int) {\n\tx := a + b\n\th(x)\n\th($0x)\n\th(x)\n\th(x)\n}\n",
       {}},
  };
  std::vector<std::pair<std::string, std::string>> results;
  for (const ReplaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(file(three));
    const auto diags = analysis_diags(f);
    ASSERT_EQ(diags.size(), 3u);
    // The request carries a single diagnostic, the one under the user's cursor. Which copy is
    // replaced, or selected when replacing all, follows from it.
    const std::vector<go_checker::Diag> sent = {diags[row.diag]};
    const auto actions = f.actions(row.cmd, sent);
    ASSERT_EQ(actions.size(), 1u);
    CmdOutcome out = f.exec(row.cmd, actions.front());
    ASSERT_TRUE(out) << out.error().message;
    const std::string text = f.after(*out);
    std::string want = file(row.after);
    // Nothing before the marker is removed, so its position in `want` is also the expected offset
    // once the marker is erased. Each row must contain `$0`, since erasing at `npos` throws.
    const auto caret = want.find("$0");
    want.erase(caret, 2);
    EXPECT_EQ(text, want);
    std::optional<std::uint32_t> sel;
    for (const auto& c : out->changes)
      if (const auto* s = std::get_if<go_code_cmd::SetSelection>(&c)) sel = s->range.start;
    EXPECT_EQ(sel, std::optional<std::uint32_t>(caret));
    // The marks are read against the edited text. Offsets left over from before the replacement
    // would show up as wrong `at` strings, because `a + b` shrank to `x`.
    EXPECT_EQ(marks_of(*out, text), row.marks);
    results.emplace_back(row.name, text);
  }
  check_go_files(results);
}

// gofmt lines up trailing comments of neighbouring lines, so a shorter expression needs more
// padding. `r := a + b` has 5 spaces before its comment; replacing it with `x` drops 4 characters,
// so 9 spaces keep it level with the comment on the `w` line.
TEST(ReplaceDuplicates, TrailingCommentsStayAligned) {
  const std::string before =
      "func f(a, b int) {\n\t$0x := a + b\n\tr := a + b     // one\n\tw := a + b + 1 // "
      "two\n\th(x + r + w)\n}\n";
  const std::string after =
      "func f(a, b int) {\n\tx := a + b\n\tr := x         // one\n\tw := a + b + 1 // "
      "two\n\th(x + r + w)\n}\n";
  for (const auto& cmd : {make_replace_one_duplicate(), make_replace_all_duplicates()}) {
    CmdFixture f(file(before));
    const auto diags = analysis_diags(f);
    // The second copy is the left operand of `a + b + 1`, which Go parses as `(a + b) + 1`.
    ASSERT_EQ(diags.size(), 2u);
    const std::vector<go_checker::Diag> sent = {diags[0]};
    const auto actions = f.actions(cmd, sent);
    ASSERT_EQ(actions.size(), 1u);
    CmdOutcome out = f.exec(cmd, actions.front());
    ASSERT_TRUE(out) << out.error().message;
    const std::string text = f.after(*out);
    if (cmd->id() == "replace.one.duplicate") {
      EXPECT_EQ(text, file(after));
    } else {
      // With both lines replaced the column itself moves. `w := x + 1` is 10 characters and takes
      // 1 space, so `r := x` with 6 characters takes 5.
      EXPECT_NE(text.find("\tr := x     // one\n\tw := x + 1 // two\n"), std::string::npos) << text;
    }
  }
}

// With no duplicate left to move to, the selection falls on the name that was just put in.
TEST(ReplaceDuplicates, TheOnlyOneIsSelectedAndTheShortestDiagnosticWins) {
  CmdFixture f(file("func f(a, b int) {\n\t$0x := a + b\n\th(a + b)\n\th(x)\n}\n"));
  auto diags = analysis_diags(f);
  ASSERT_EQ(diags.size(), 1u);
  // A longer diagnostic of another analysis at the same place loses.
  go_checker::Diag longer = go_checker::Diag::duplicate(diags[0].start, diags[0].len + 1, {1, 7});
  // The longer diagnostic is listed first, so taking whichever comes first would choose wrongly.
  // The shorter one has to win by its length.
  const std::vector<go_checker::Diag> sent = {longer, diags[0]};
  const auto cmd = make_replace_one_duplicate();
  const auto actions = f.actions(cmd, sent);
  ASSERT_EQ(actions.size(), 1u);
  CmdOutcome out = f.exec(cmd, actions.front());
  ASSERT_TRUE(out) << out.error().message;
  const std::string text = f.after(*out);
  EXPECT_EQ(text, file("func f(a, b int) {\n\tx := a + b\n\th(x)\n\th(x)\n}\n"));
  // One change means the selection alone: no marks and no diagnostics remain after the last
  // duplicate is gone.
  ASSERT_EQ(out->changes.size(), 1u);
  const auto* s = std::get_if<go_code_cmd::SetSelection>(&out->changes.front());
  ASSERT_TRUE(s);
  EXPECT_EQ(text.substr(s->range.start, s->range.len), "x");
}

// The arguments of a valid offer are overwritten to imitate a request that no longer fits the
// analysis. Such a request must fail outright, not come back as a refusal with an annotation.
TEST(ReplaceDuplicates, StaleDataFails) {
  CmdFixture f(file("func f(a, b int) {\n\t$0x := a + b\n\th(a + b)\n\th(x)\n}\n"));
  auto diags = analysis_diags(f);
  ASSERT_EQ(diags.size(), 1u);
  const auto cmd = make_replace_one_duplicate();
  auto actions = f.actions(cmd, diags);
  ASSERT_EQ(actions.size(), 1u);
  // The `idt` is the genuine one, and only index 5 is wrong, as this analysis produced just index
  // 0.
  actions.front().args = nlohmann::json{{"idt", diags[0].duplicate_data()->idt}, {"idx", 5}};
  EXPECT_FALSE(f.exec(cmd, actions.front()));
  // Here the index would be valid but `idt` is absent, so execution may not fall back on the index
  // alone.
  actions.front().args = nlohmann::json{{"idx", 0}};
  EXPECT_FALSE(f.exec(cmd, actions.front()));
}

}  // namespace
}  // namespace qelvish::go_code_cmds::testing
