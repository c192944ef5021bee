// Rows of the generation and type-adaptation commands: generate.getter.setter,
// sync.receiver.names, generate.stub.intfc, add.var.type and inline.emb.type.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Each factory returns a shared pointer to a const command, which the tests below hand to
// `check_rows` or to a `CmdFixture`. The declarations are written out here, so name and namespace
// have to match the definitions or the test does not link. They stay above the unnamed namespace
// on purpose: inside it they would declare separate internal functions that nothing defines.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_generate_getter_setter();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_sync_receiver_names();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_generate_stub_intfc();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_add_var_type();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_inline_emb_type();

namespace {

using go_code_cmd::testing::check_rows;

using go_code_cmd::AnnotateLine;
using go_code_cmd::AnnotationKind;
using go_code_cmd::CodeCmdResult;

// The annotations of a result, as "kind:text" in order.
std::vector<std::string> notes(const CodeCmdResult& r) {
  // Goes through the changes in order and keeps only the `AnnotateLine` ones, so a caret move or
  // other change in the result neither shows up nor disturbs a comparison. An Info annotation with
  // the text "Updated" becomes "info:Updated". Whatever is neither Info nor Warn gets "error:", so
  // a kind added later would read as an error here. The place of an annotation is not part of the
  // string, so rows that compare notes do not pin where it stands.
  std::vector<std::string> out;
  for (const auto& c : r.changes)
    if (const auto* a = std::get_if<AnnotateLine>(&c))
      out.push_back(std::string(a->kind == AnnotationKind::Info   ? "info:"
                                : a->kind == AnnotationKind::Warn ? "warn:"
                                                                  : "error:") +
                    a->text);
  return out;
}
// Turns a list of expected notes into a callable for a row's `check`. The whole vector is
// compared, so order, number and repeats matter: four equal "warn:Failed To Update" entries
// require exactly four such annotations.
auto notes_are(std::vector<std::string> want) {
  // `want` is captured by value because the lambda is stored in a row and runs after this function
  // has returned; a reference to the parameter would dangle by then.
  return [want](const CodeCmdResult& r) { EXPECT_EQ(notes(r), want); };
}

// The expected texts fix how accessors are named and shaped. An unexported field gets `getName`
// and `setName`, an exported one `GetBuf`, and a leading underscore is kept, as in `get_id`. The
// receiver is the type's first letter in lower case with underscores skipped (`Person` gives `p`,
// `_impl` gives `i`), and it is a pointer for getters as well. The setter's parameter is `value`,
// which stays apart from the receiver `v` of a type named `Value`.
TEST(GenerateGetterSetterTest, Rows) {
  // The three prefixes take the field name at the end: `both + "name"` is "Generate getter and
  // setter for name". A row's title picks one action out of those offered, so a change of wording
  // in the command makes the titled rows fail.
  const std::string both = "Generate getter and setter for ";
  const std::string get = "Generate getter for ";
  const std::string set = "Generate setter for ";
  // New methods go after the whole type declaration, and after the closing parenthesis of a group,
  // since a function can't stand inside one. An accessor counts as present wherever the package
  // declares it and whatever its receiver: `func (t T) getN()` in a/b.go leaves only the setter. A
  // field called `getN` blocks the getter too, because Go forbids a field and a method of one name
  // on a type. Rows without a title expect no offer, for instance where methods can't be declared,
  // as on a type local to a function, or where the field can't be named, as with `_`.
  check_rows(
      make_generate_getter_setter(),
      {
          {.name = "both accessors after the type, before what followed",
           .before = "package a\n\ntype Person struct {\n\tna$0me string\n}\n\nvar x = 1\n",
           .title = both + "name",
           .after =
               "package a\n\ntype Person struct {\n\tname string\n}\n\nfunc (p *Person) getName() "
               "string {\n\treturn p.name\n}\n\nfunc (p *Person) setName(value string) {\n\tp.name "
               "= "
               "value\n}\n\nvar x = 1\n"},
          {.name = "exported field, getter only, the type written as it stands",
           .before = "package a\n\nimport \"bytes\"\n\ntype T struct {\n\t$0Buf *bytes.Buffer\n}\n",
           .title = get + "Buf",
           .after = "package a\n\nimport \"bytes\"\n\ntype T struct {\n\tBuf "
                    "*bytes.Buffer\n}\n\nfunc (t "
                    "*T) GetBuf() *bytes.Buffer {\n\treturn t.Buf\n}\n"},
          {.name = "the second name of a group, setter only",
           .before = "package a\n\ntype Value struct {\n\ta, $0b map[string][]int\n}\n",
           .title = set + "b",
           .after =
               "package a\n\ntype Value struct {\n\ta, b map[string][]int\n}\n\nfunc (v *Value) "
               "setB(value map[string][]int) {\n\tv.b = value\n}\n"},
          {.name = "a generic type: the receiver names its type parameters",
           .before =
               "package a\n\ntype Pair[K comparable, V any] struct {\n\t$0key K\n\tval V\n}\n",
           .title = get + "key",
           .after = "package a\n\ntype Pair[K comparable, V any] struct {\n\tkey K\n\tval "
                    "V\n}\n\nfunc (p "
                    "*Pair[K, V]) getKey() K {\n\treturn p.key\n}\n"},
          {.name = "a type in a group: after the whole group",
           .before = "package a\n\ntype (\n\t_impl struct {\n\t\t$0_id int\n\t}\n\tU int\n)\n",
           .title = get + "_id",
           .after =
               "package a\n\ntype (\n\t_impl struct {\n\t\t_id int\n\t}\n\tU int\n)\n\nfunc (i "
               "*_impl) get_id() int {\n\treturn i._id\n}\n"},
          {.name = "an existing getter in another file leaves the setter only",
           .before = "package a\n\ntype T struct {\n\t$0n int\n}\n",
           .title = set + "n",
           .after =
               "package a\n\ntype T struct {\n\tn int\n}\n\nfunc (t *T) setN(value int) {\n\tt.n = "
               "value\n}\n",
           .extra = {{"a/b.go", "package a\n\nfunc (t T) getN() int { return t.n }\n"}}},
          {"both present: nothing",
           "package a\n\ntype T struct{ $0n int }\n\nfunc (t T) getN() "
           "int { return t.n }\n\nfunc (t *T) setN(v int) { t.n = v }\n"},
          {.name = "a field named like the getter: only the setter",
           .before = "package a\n\ntype T struct {\n\t$0n    int\n\tgetN int\n}\n",
           .title = set + "n",
           .after = "package a\n\ntype T struct {\n\tn    int\n\tgetN int\n}\n\nfunc (t *T) "
                    "setN(value int) "
                    "{\n\tt.n = value\n}\n"},
          {"an embedded field: nothing",
           "package a\n\ntype B struct{}\n\ntype T struct {\n\t$0B\n}\n"},
          {"a field of a nested struct: nothing",
           "package a\n\ntype T struct {\n\tin struct {\n\t\t$0x int\n\t}\n}\n"},
          {"a struct declared in a function: nothing",
           "package a\n\nfunc f() {\n\ttype T struct {\n\t\t$0x int\n\t}\n\t_ = T{}\n}\n"},
          {"the field's type: nothing", "package a\n\ntype T struct {\n\tx i$0nt\n}\n"},
          {"a blank field: nothing", "package a\n\ntype T struct {\n\t$0_ int\n}\n"},
          {"names still without their type: nothing",
           "package a\n\ntype T struct {\n\t$0x, y\n}\n"},
          // The accessors are written with the field's type as it stands: a type still being
          // typed would make methods that do not parse.
          {"a type still being typed: nothing", "package a\n\ntype T struct {\n\t$0x [n\n}\n"},
          {"a function pasted into the struct: nothing",
           "package a\n\ntype posSpan struct {\nfunc $0main[T any](() { f() }\n\t}\n"},
      },
      {.unmarked_caret_free = true});
}

// With neither accessor in the package, the combined action comes first, then the getter, then the
// setter. The caret stands just behind the last letter of `URL`, which still has to count as being
// on the field.
TEST(GenerateGetterSetterTest, ThreeActionsInOrder) {
  go_code_cmd::testing::CmdFixture f("package a\n\ntype T struct {\n\tURL$0 string\n}\n");
  std::vector<std::string> titles;
  // The actions are listed but not executed, so this test says nothing about the accessor names a
  // field like `URL` would get.
  for (const auto& a : f.actions(make_generate_getter_setter())) titles.push_back(a.title);
  // The parentheses around the vector are needed: the preprocessor does not treat braces as
  // grouping, so the commas between the titles would otherwise split the macro's arguments.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Generate getter and setter for URL",
                                      "Generate getter for URL", "Generate setter for URL"}));
}

// The method at the caret supplies the name, and the other methods of its type take it, with value
// or pointer receivers and in other files of the package. The total in the summary leaves out
// methods that already have the name and unnamed receivers such as `(P)`: in the first row `Y` and
// `W` make 2 / 2, while `X` and `Z` are not counted. The summary is a warning as soon as one
// rename fails. Notes for updated methods come before those for failed ones, even when the updated
// method is last in the source.
TEST(SyncRecvNamesTest, Rows) {
  const std::string t = "Sync receiver names";
  // A method is left alone if the new name would clash. In the second row that holds for a
  // parameter, a result and a local, and also for `D`, whose inner `p` does not surround any use
  // of `q`, so 1 of 5 is updated. Turning `q` into `v` in `q.x + v` would make the package
  // variable mean the receiver. Shadowing works the other way for the old name: an inner `x := 1`
  // is another variable and stays. But `x, err := mk()` directly in the body assigns the receiver,
  // as both share the function's block, so it is renamed along.
  check_rows(
      make_sync_receiver_names(),
      {
          {.name = "value and pointer receivers, a function literal, another file",
           .before = "package a\n\ntype P struct{ x, y int }\n\nfunc ($0p *P) X() int { return p.x "
                     "}\n\nfunc "
                     "(pt P) Y() int {\n\tf := func() int { return pt.y }\n\treturn f()\n}\n\nfunc "
                     "(P) Z() "
                     "{}\n",
           .title = t,
           .after =
               "package a\n\ntype P struct{ x, y int }\n\nfunc ($0p *P) X() int { return p.x "
               "}\n\nfunc "
               "(p P) Y() int {\n\tf := func() int { return p.y }\n\treturn f()\n}\n\nfunc (P) Z() "
               "{}\n",
           .extra = {{"a/b.go", "package a\n\nfunc (q *P) W() int { return q.x + q.y }\n"}},
           .after_extra = {{"a/b.go", "package a\n\nfunc (p *P) W() int { return p.x + p.y }\n"}},
           .check = notes_are({"info:Updated 2 / 2 Receivers", "info:Updated"})},
          {.name = "a parameter, a result or a local with the new name: left unchanged",
           .before =
               "package a\n\ntype P struct{ x int }\n\nfunc (p$0 *P) X() int { return p.x "
               "}\n\nfunc "
               "(q *P) A(p int) int { return q.x + p }\n\nfunc (q *P) B() (p int) { return q.x "
               "}\n\n"
               "func (q *P) C() int {\n\tp := 1\n\treturn p\n}\n\nfunc (q *P) D() int {\n\tif true "
               "{\n\t\tp := 2\n\t\t_ = p\n\t}\n\treturn q.x\n}\n\nfunc (r *P) E() int { return r.x "
               "}\n",
           .title = t,
           .after =
               "package a\n\ntype P struct{ x int }\n\nfunc ($0p *P) X() int { return p.x "
               "}\n\nfunc "
               "(q *P) A(p int) int { return q.x + p }\n\nfunc (q *P) B() (p int) { return q.x "
               "}\n\n"
               "func (q *P) C() int {\n\tp := 1\n\treturn p\n}\n\nfunc (q *P) D() int {\n\tif true "
               "{\n\t\tp := 2\n\t\t_ = p\n\t}\n\treturn q.x\n}\n\nfunc (p *P) E() int { return p.x "
               "}\n",
           .check = notes_are({"warn:Updated 1 / 5 Receivers", "info:Updated",
                               "warn:Failed To Update", "warn:Failed To Update",
                               "warn:Failed To Update", "warn:Failed To Update"})},
          {.name = "a package-level name the method uses: left unchanged",
           .before =
               "package a\n\nvar v = 1\n\ntype P struct{ x int }\n\nfunc ($0v *P) X() int { return "
               "v.x }\n\nfunc (q *P) Y() int { return q.x + v }\n",
           .title = t,
           .after =
               "package a\n\nvar v = 1\n\ntype P struct{ x int }\n\nfunc ($0v *P) X() int { return "
               "v.x }\n\nfunc (q *P) Y() int { return q.x + v }\n",
           .check = notes_are({"warn:Updated 0 / 1 Receivers", "warn:Failed To Update"})},
          {.name = "generic receivers match by type name; a shadowed old name stays",
           .before =
               "package a\n\ntype L[T any] struct{ v T }\n\nfunc (l$0 *L[T]) Get() T { return l.v "
               "}\n\nfunc (x *L[T]) Set(v T) {\n\tx.v = v\n\tfunc() {\n\t\tx := 1\n\t\t_ = "
               "x\n\t}()\n}\n",
           .title = t,
           .after =
               "package a\n\ntype L[T any] struct{ v T }\n\nfunc ($0l *L[T]) Get() T { return l.v "
               "}\n\nfunc (l *L[T]) Set(v T) {\n\tl.v = v\n\tfunc() {\n\t\tx := 1\n\t\t_ = "
               "x\n\t}()\n}\n",
           .check = notes_are({"info:Updated 1 / 1 Receivers", "info:Updated"})},
          {.name = "nothing to do: not offered",
           .before = "package a\n\ntype P struct{}\n\nfunc ($0p P) A() {}\n\nfunc (p P) B() {}\n"},
          {.name = "a short declaration in the method's own block assigns the receiver: renamed "
                   "with it",
           .before =
               "package a\n\ntype P struct{}\n\nfunc mk() (*P, error) { return nil, nil }\n\nfunc "
               "($0p *P) A() {}\n\nfunc (x *P) B() error {\n\tx, err := mk()\n\t_ = x\n\treturn "
               "err\n}\n",
           .title = t,
           .after =
               "package a\n\ntype P struct{}\n\nfunc mk() (*P, error) { return nil, nil }\n\nfunc "
               "($0p *P) A() {}\n\nfunc (p *P) B() error {\n\tp, err := mk()\n\t_ = p\n\treturn "
               "err\n}\n",
           .check = notes_are({"info:Updated 1 / 1 Receivers", "info:Updated"})},
          {.name = "a blank receiver takes the name when it is not used",
           .before = "package a\n\ntype P struct{ n int }\n\nfunc ($0p *P) A() int { return p.n "
                     "}\n\nfunc (_ "
                     "*P) B() {}\n",
           .title = t,
           .after = "package a\n\ntype P struct{ n int }\n\nfunc ($0p *P) A() int { return p.n "
                    "}\n\nfunc (p "
                    "*P) B() {}\n",
           .check = notes_are({"info:Updated 1 / 1 Receivers", "info:Updated"})},
          {"an unnamed receiver: nothing", "package a\n\ntype P struct{}\n\nfunc ($0P) A() {}\n"},
          {"a function: nothing", "package a\n\nfunc $0f() {}\n"},
      },
      {.unmarked_caret_free = true});
}

// A package of the module that the stub rows embed and name.
const go_code_cmd::testing::Files kPackB = {
    {"b/b.go",
     "package b\n\ntype Reader interface {\n\tRead(p []byte) (n int, err error)\n}\n\ntype "
     "Writer interface{ Write(p []byte) (int, error) }\n\ntype Base struct{}\n\nfunc (Base) "
     "Hello(w Writer, names ...string) {}\n\nfunc (*Base) hidden() {}\n\nfunc (Base) Name() "
     "string { return \"\" }\n\ntype secret int\n\ntype Leak struct{}\n\nfunc (Leak) "
     "Secret() secret { return 0 }\n"},
    {"c/c.go", "package c\n\ntype Thing struct{}\n"},
};

// The stub gets the method set of the type at the caret, with names in byte order, so capitals
// precede small letters: `Join`, `Len`, `Merge`, `add`. Signatures keep their parameter names and
// grouping, as in `a, b *T`, and the type's own name is not replaced by the stub's. The new
// interface follows the type declaration, or its whole group, and the caret lands on the new name.
// That name is the type's plus `Stub`, with a number if the package already has it: `TStub` is
// taken, so `TStub1` is used.
TEST(GenerateStubIntfcTest, Rows) {
  const std::string g = "Generate stub interface";
  // Builds the module files of a row: packages b and c alone when called without arguments, or
  // followed by files of the row's own, such as the a/get.go that declares a method outside the
  // document.
  auto with_b = [](go_code_cmd::testing::Files more = {}) {
    // A copy, since `kPackB` is shared by the rows and files added for one of them must not reach
    // the next.
    go_code_cmd::testing::Files f = kPackB;
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  // Signatures from another package have to be valid in this one. `Hello(w Writer, ...)` of
  // package b is written with `b.Writer`, the unexported `hidden` is dropped, and the field `Name`
  // hides the promoted method because it sits at a shallower depth. If a signature needs a package
  // the document lacks, as `c.Thing` does, the import is added. `Secret` returns an unexported
  // type that can't be named here at all, so the action is offered but its execution ends in an
  // error note and unchanged text. For generic types and aliases the action is not offered in the
  // first place.
  check_rows(
      make_generate_stub_intfc(),
      {
          {.name =
               "value and pointer receivers in byte order, the signatures as declared; the type "
               "itself stays in them",
           .before =
               "package a\n\ntype $0T struct{ n int }\n\nfunc (t *T) Merge(a, b *T) T { return *a "
               "}\n\nfunc (t T) add(int, string) {}\n\nfunc (t *T) Join(sep string, xs ...string) "
               "(s string, err error) {\n\treturn\n}\n\nfunc (T) Len() int { return 0 }\n",
           .title = g,
           .after =
               "package a\n\ntype T struct{ n int }\n\ntype $0TStub interface {\n\tJoin(sep "
               "string, "
               "xs ...string) (s string, err error)\n\tLen() int\n\tMerge(a, b *T) T\n\tadd(int, "
               "string)\n}\n\nfunc (t *T) Merge(a, b *T) T { return *a }\n\nfunc (t T) add(int, "
               "string) {}\n\nfunc (t *T) Join(sep string, xs ...string) (s string, err error) "
               "{\n\treturn\n}\n\nfunc (T) Len() int { return 0 }\n"},
          {.name =
               "promoted methods of another package: qualified; unexported ones left out; a field "
               "hides a promoted method of its name",
           .before =
               "package a\n\nimport \"example.com/m/b\"\n\ntype $0T struct {\n\tb.Base\n\tName "
               "int\n}\n",
           .title = g,
           .after = "package a\n\nimport \"example.com/m/b\"\n\ntype T struct {\n\tb.Base\n\tName "
                    "int\n}\n\ntype $0TStub interface {\n\tHello(w b.Writer, names ...string)\n}\n",
           .extra = with_b()},
          {.name = "a package the document does not import is imported; a taken name gets a number",
           .before = "package a\n\ntype TStub int\n\ntype $0T struct{}\n",
           .title = g,
           .after = "package a\n\nimport (\n\t\"example.com/m/c\"\n)\n\ntype TStub int\n\ntype T "
                    "struct{}\n\ntype $0TStub1 interface {\n\tGet() c.Thing\n}\n",
           .extra =
               with_b({{"a/get.go",
                        "package a\n\nimport \"example.com/m/c\"\n\nfunc (t *T) Get() c.Thing { "
                        "return c.Thing{} }\n"}})},
          {.name = "an interface: its methods and those of the interfaces it embeds",
           .before = "package a\n\nimport \"example.com/m/b\"\n\ntype $0I interface "
                     "{\n\tb.Reader\n\tClose() "
                     "error\n}\n",
           .title = g,
           .after = "package a\n\nimport \"example.com/m/b\"\n\ntype I interface "
                    "{\n\tb.Reader\n\tClose() "
                    "error\n}\n\ntype $0IStub interface {\n\tClose() error\n\tRead(p []byte) (n "
                    "int, err "
                    "error)\n}\n",
           .extra = with_b()},
          {.name = "no methods: an empty interface; in a group, after the whole group",
           .before = "package a\n\ntype (\n\t$0E struct{}\n\tU int\n)\n\nvar x = 1\n",
           .title = g,
           .after = "package a\n\ntype (\n\tE struct{}\n\tU int\n)\n\ntype $0EStub interface "
                    "{\n}\n\nvar "
                    "x = 1\n"},
          {.name = "a method whose types can't be written here: refused, nothing changes",
           .before = "package a\n\nimport \"example.com/m/b\"\n\ntype $0T struct{ b.Leak }\n",
           .title = g,
           .after = "package a\n\nimport \"example.com/m/b\"\n\ntype T struct{ b.Leak }\n",
           .extra = with_b(),
           .check = notes_are(
               {"error:Can't Generate Stub Interface: the types of Secret can't be written "
                "here"})},
          {"a generic type: not offered", "package a\n\ntype $0L[T any] struct{ v T }\n"},
          {"an alias: not offered", "package a\n\ntype $0A = int\n"},
          {"a type name used inside a declaration: not offered",
           "package a\n\ntype T struct{}\n\ntype U struct{ t $0T }\n"},
          {"a type declared in a function: not offered",
           "package a\n\nfunc f() {\n\ttype $0T struct{}\n\t_ = T{}\n}\n"},
      },
      {.unmarked_caret_free = true});
}

// The type goes between the name and the `=`, and the caret ends up right behind it. Its text
// comes from the type checker, not from the spelling of the value: `'a'` gives `int32` and not
// `rune`, `byte(1)` gives `uint8`, `1.5` gives `float64`. The rows therefore run with `.typed =
// true`; the last one turns that off and expects no offer.
TEST(AddVarTypeTest, Rows) {
  const std::string t = "Add var type";
  // Package b covers three situations for a document that imports it alone: `NewReader` returns a
  // type of b itself, `NewThing` one of package c, whose import then has to be added, and `Secret`
  // one that is unexported and can't be written outside b.
  const go_code_cmd::testing::Files mods = {
      {"b/b.go",
       "package b\n\nimport \"example.com/m/c\"\n\ntype Reader struct{}\n\nfunc NewReader() "
       "*Reader { return nil }\n\nfunc NewThing() c.Thing { return c.Thing{} }\n\ntype secret "
       "int\n\nfunc Secret() secret { return 0 }\n"},
      {"c/c.go", "package c\n\ntype Thing struct{}\n"},
  };
  // A type is only useful if its name still means the same at the caret. Where a local `b := 1`
  // hides the package qualifier, the local and its uses become `b1` so that `*b.Reader` resolves.
  // Where a type name itself is hidden, the action is not offered: in a package that declares
  // `type int32 float64`, writing `int32` for `'a'` would name that new type. The offer also needs
  // a `var` spec with a single name and no type yet, and a caret outside the value, so `f$0()`
  // gets nothing.
  check_rows(
      make_add_var_type(),
      {
          {.name = "a type of an imported package",
           .before = "package a\n\nimport \"example.com/m/b\"\n\nvar $0r = b.NewReader()\n",
           .title = t,
           .after =
               "package a\n\nimport \"example.com/m/b\"\n\nvar r *b.Reader$0 = b.NewReader()\n",
           .extra = mods},
          {.name = "the file's own import name",
           .before = "package a\n\nimport bb \"example.com/m/b\"\n\n$0var r = bb.NewReader()\n",
           .title = t,
           .after = "package a\n\nimport bb \"example.com/m/b\"\n\nvar r *bb.Reader$0 = "
                    "bb.NewReader()\n",
           .extra = mods},
          {.name = "a package the file does not import yet",
           .before = "package a\n\nimport \"example.com/m/b\"\n\nvar r $0= b.NewThing()\n",
           .title = t,
           .after =
               "package a\n\nimport (\n\t\"example.com/m/b\"\n\t\"example.com/m/c\"\n)\n\nvar r "
               "c.Thing$0 = b.NewThing()\n",
           .extra = mods},
          {.name =
               "untyped constants get the type the checker records; byte and rune are written as "
               "what they alias",
           .before = "package a\n\nfunc f() {\n\tvar $0x = 'a'\n\t_ = x\n}\n",
           .title = t,
           .after = "package a\n\nfunc f() {\n\tvar x int32$0 = 'a'\n\t_ = x\n}\n"},
          {.name = "a byte conversion",
           .before = "package a\n\nvar $0v = byte(1)\n",
           .title = t,
           .after = "package a\n\nvar v uint8$0 = byte(1)\n"},
          {.name = "one spec in parentheses",
           .before = "package a\n\nvar (\n\t$0x = 1.5\n)\n",
           .title = t,
           .after = "package a\n\nvar (\n\tx float64$0 = 1.5\n)\n"},
          {.name = "a variadic parameter's value is a slice",
           .before = "package a\n\nfunc f(xs ...string) {\n\tvar $0v = xs\n\t_ = v\n}\n",
           .title = t,
           .after = "package a\n\nfunc f(xs ...string) {\n\tvar v []string$0 = xs\n\t_ = v\n}\n"},
          {.name = "a local that hides the qualifier gets a new name",
           .before = "package a\n\nimport \"example.com/m/b\"\n\nfunc f() {\n\tb := 1\n\tvar $0r = "
                     "NewReader()\n\t_, _ = b, r\n}\n\nfunc NewReader() *b.Reader { return nil }\n",
           .title = t,
           .after = "package a\n\nimport \"example.com/m/b\"\n\nfunc f() {\n\tb1 := 1\n\tvar r "
                    "*b.Reader$0 = NewReader()\n\t_, _ = b1, r\n}\n\nfunc NewReader() *b.Reader { "
                    "return "
                    "nil }\n",
           .extra = mods},
          {.name = "an unexported type of another package: not offered",
           .before = "package a\n\nimport \"example.com/m/b\"\n\nvar $0s = b.Secret()\n",
           .extra = mods},
          {.name = "a type parameter of the function is visible there",
           .before =
               "package a\n\nfunc zero[T any]() (t T) { return }\n\nfunc g[T any]() {\n\tvar $0v = "
               "zero[T]()\n\t_ = v\n}\n",
           .title = t,
           .after = "package a\n\nfunc zero[T any]() (t T) { return }\n\nfunc g[T any]() {\n\tvar "
                    "v T$0 = "
                    "zero[T]()\n\t_ = v\n}\n"},
          {"a type parameter hidden by a local type: not offered",
           "package a\n\nfunc h[T any](x T) {\n\t{\n\t\ttype T int\n\t\tvar $0w = x\n\t\t_ = "
           "w\n\t}\n}\n"},
          {"a local type hidden at the place: not offered",
           "package a\n\nfunc f() {\n\ttype T struct{}\n\tv := T{}\n\t{\n\t\ttype T int\n\t\tvar "
           "$0w = v\n\t\t_ = w\n\t}\n}\n"},
          {"a predeclared name declared anew in the package: not offered",
           "package a\n\ntype int32 float64\n\nvar $0c = 'a'\n"},
          {"a constant: not offered", "package a\n\nconst $0c = 1\n"},
          {"two names: not offered", "package a\n\nvar $0x, y = 1, 2\n"},
          {"a declared type: not offered", "package a\n\nvar $0x int = 1\n"},
          {"inside the value: not offered",
           "package a\n\nfunc f() int { return 1 }\n\nvar x = "
           "f$0()\n"},
          {"a short declaration: not offered", "package a\n\nfunc f() {\n\t$0x := 1\n\t_ = x\n}\n"},
          {.name = "a function literal of a package-level value",
           .before = "package a\n\nvar f = func() {\n\tvar $0x = 1.5\n\t_ = x\n}\n",
           .title = t,
           .after = "package a\n\nvar f = func() {\n\tvar x float64$0 = 1.5\n\t_ = x\n}\n"},
          {.name = "a request the user did not invoke carries no checker: not offered",
           .before = "package a\n\nvar $0v = byte(1)\n",
           .typed = false},
      },
      {.typed = true, .unmarked_caret_free = true});
}

// The embedded line is replaced by the members of its type, with their comments and tags, while a
// comment above it stays and one behind it moves above the members. Names are adapted to the new
// package: `W Writer` of b becomes `W b.Writer`. Only one level is opened, so inlining `Base`
// leaves its own embedded `b.Writer` embedded. An import that nothing needs afterwards is removed,
// as when `Read` mentions no name of b.
TEST(InlineEmbTypeTest, Rows) {
  const std::string t = "Inline type";
  // The types of b each set up a case: `Base` has a comment, a tag and a field type that needs a
  // qualifier, `Reader` has a commented method, `Alias` is no definition of its own, and `WithM`
  // has a method that the outer type would lose.
  const go_code_cmd::testing::Files mods = {
      {"b/b.go",
       "package b\n\ntype Writer interface{ Write(p []byte) (int, error) }\n\ntype Reader "
       "interface {\n\t// Read reads.\n\tRead(p []byte) (n int, err error)\n}\n\ntype Base "
       "struct {\n\tID int // the key\n\tW  Writer `json:\"w\"`\n}\n\ntype Alias = "
       "Base\n\ntype WithM struct{ N int }\n\nfunc (WithM) M() {}\n"},
  };
  // The same struct with its embedded field used in some way, a refusal each.
  auto refused = [&](const char* name, std::string before, std::string note) {
    // A refusal must leave the source as it was, so the expected text is the input without its
    // caret marker.
    std::string after = before;
    // The 2 is the length of `$0`. The marker must be present: if `find` fails, `erase` gets
    // `npos` as its position and throws `std::out_of_range`.
    after.erase(after.find("$0"), 2);
    // The row carries a title, so the action has to be offered and then refuse when executed, with
    // this one error as its sole annotation. Cases where nothing is offered are written as plain
    // rows without a title instead.
    return go_code_cmd::testing::Row{.name = name,
                                     .before = before,
                                     .title = t,
                                     .after = after,
                                     .extra = mods,
                                     .check = notes_are({"error:" + note})};
  };
  // Several refusals are derived from this text, either by appending code or by replacing a piece
  // in a copy: `b.Base` (6 characters) becomes `b.Alias`, and `Age` (3 characters) becomes `ID`.
  // Both rely on the first match being the field in the struct, so keep those strings out of the
  // text before it.
  const std::string user =
      "package a\n\nimport \"example.com/m/b\"\n\ntype User struct {\n\t// The "
      "base.\n\t$0b.Base\n\tAge "
      "int\n}\n";
  // The refusals cover programs whose meaning would change or that would stop compiling. With
  // `Base` and `Other` both embedded, their `W` fields are equally deep; inlining `Base` lifts one
  // of them, and `W` would resolve to it. `User{b.Base{}, 1}` has two values, but the struct would
  // then have three fields. A method `ID` on `User` can't coexist with a field `ID`, and
  // `u.Base.ID` needs the embedded field's name. A struct in an interface's place, or the reverse,
  // is refused as well because the kinds must match.
  check_rows(
      make_inline_emb_type(),
      {
          {.name = "the fields of another package's struct, comments, tags and qualifiers kept",
           .before = user,
           .title = t,
           .after = "package a\n\nimport \"example.com/m/b\"\n\ntype User struct {\n\t// The "
                    "base.\n\tID  "
                    "int "
                    "     // the key\n\tW   b.Writer `json:\"w\"`\n\tAge int\n}\n",
           .extra = mods},
          {.name = "a comment on the embedded member's line moves above the members",
           .before =
               "package a\n\nimport \"example.com/m/b\"\n\ntype I interface {\n\t$0b.Reader // "
               "reads\n\tLen() int\n}\n",
           .title = t,
           .after =
               "package a\n\ntype I interface {\n\t// reads\n\t// Read reads.\n\tRead(p []byte) (n "
               "int, err error)\n\tLen() int\n}\n",
           .extra = mods},
          {.name = "an interface of the same package; the import nothing uses goes",
           .before = "package a\n\nimport \"example.com/m/b\"\n\ntype Base interface "
                     "{\n\tb.Writer\n\tClose() "
                     "error\n}\n\ntype I interface {\n\t$0Base\n\tLen() int\n}\n",
           .title = t,
           .after = "package a\n\nimport \"example.com/m/b\"\n\ntype Base interface "
                    "{\n\tb.Writer\n\tClose() "
                    "error\n}\n\ntype I interface {\n\tb.Writer\n\tClose() error\n\tLen() int\n}\n",
           .extra = mods},
          {.name = "an interface of another package: its methods, the import dropped",
           .before =
               "package a\n\nimport \"example.com/m/b\"\n\ntype I interface {\n\tb.$0Reader\n}\n",
           .title = t,
           .after =
               "package a\n\ntype I interface {\n\t// Read reads.\n\tRead(p []byte) (n int, err "
               "error)\n}\n",
           .extra = mods},
          refused("an alias", std::string(user).replace(user.find("b.Base"), 6, "b.Alias"),
                  "Can't Find the Type Definition to Inline"),
          refused("a struct embedding an interface",
                  "package a\n\nimport \"example.com/m/b\"\n\ntype S struct{ $0b.Reader }\n",
                  "Can Only Inline Struct at This Position"),
          refused("a field of the same name", std::string(user).replace(user.find("Age"), 3, "ID"),
                  "Can't Inline: ID would be declared twice or resolve elsewhere"),
          refused("a promoted field that would start to collide",
                  "package a\n\nimport \"example.com/m/b\"\n\ntype Other struct{ W int }\n\ntype S "
                  "struct {\n\t$0b.Base\n\tOther\n}\n",
                  "Can't Inline: W would be declared twice or resolve elsewhere"),
          refused("a struct with methods",
                  "package a\n\nimport \"example.com/m/b\"\n\ntype S struct{ $0b.WithM }\n",
                  "Can't Inline: the methods of WithM would be lost"),
          refused("the embedded field used by name",
                  user + "\nfunc f(u User) int { return u.Base.ID }\n",
                  "Can't Inline: the embedded field Base is used"),
          refused("a literal by position", user + "\nvar u = User{b.Base{}, 1}\n",
                  "Can't Inline: User is built by position"),
          refused("an anonymous struct",
                  "package a\n\nimport \"example.com/m/b\"\n\nvar x struct{ $0b.Base }\n",
                  "Can't Inline: the struct type has no name"),
          refused("a method declared twice",
                  "package a\n\nimport \"example.com/m/b\"\n\ntype I interface "
                  "{\n\t$0b.Reader\n\tRead(p "
                  "[]byte) (n int, err error)\n}\n",
                  "Can't Inline: Read would be declared twice or resolve elsewhere"),
          refused("a method of the outer type named like a field",
                  user + "\nfunc (User) ID() int { return 0 }\n",
                  "Can't Inline: ID would be declared twice or resolve elsewhere"),
          {"a named field: nothing", "package a\n\ntype B struct{}\n\ntype S struct{ b $0B }\n"},
          {"a pointer: nothing", "package a\n\ntype B struct{}\n\ntype S struct{ *$0B }\n"},
          {"a union: nothing", "package a\n\ntype C interface{ $0int | string }\n"},
          {"a tilde term: nothing", "package a\n\ntype C interface{ ~$0int }\n"},
      },
      {.unmarked_caret_free = true});
}

// `Missing` is declared nowhere. The action is offered all the same, and the missing declaration
// only matters at execution, which succeeds without doing anything.
TEST(InlineEmbTypeTest, UnboundNameChangesNothing) {
  go_code_cmd::testing::CmdFixture f("package a\n\ntype S struct{ $0Missing }\n");
  auto cmd = make_inline_emb_type();
  const auto actions = f.actions(cmd);
  // An assertion that ends the test, because `front()` on an empty vector is undefined.
  ASSERT_EQ(actions.size(), 1u);
  auto out = f.exec(cmd, actions.front());
  ASSERT_TRUE(out);
  // Not even an annotation is expected, unlike the refused rows above, which each demand an error
  // note. The text is compared separately because edits are not part of `changes`.
  EXPECT_TRUE(out->changes.empty());
  EXPECT_EQ(f.after(*out), f.text());
}

// The cursor between two tokens of one embedded type: one action, not one per token.
TEST(InlineEmbTypeTest, TwoTokensOneAction) {
  // The caret touches both the name `b` and the dot, and either token leads to the same embedded
  // type. A small package b of its own is enough here, since the action is counted but not run.
  go_code_cmd::testing::CmdFixture f(
      "package a\n\nimport \"example.com/m/b\"\n\ntype S struct{ b$0.Base }\n",
      {{"b/b.go", "package b\n\ntype Base struct{ X int }\n"}});
  EXPECT_EQ(f.actions(make_inline_emb_type()).size(), 1u);
}

}  // namespace
}  // namespace qelvish::go_code_cmds
