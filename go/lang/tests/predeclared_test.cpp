/*
 * Checks the 64-bit mask that tells which of Go's predeclared names a parsed source uses as
 * something other than a plain reference, such as a declaration, a label or a field name. Small Go
 * sources are parsed, the tree and its root go to predeclared_non_refs, and the mask is turned
 * back into names through predeclared_bit for comparison. Further tests cover sources that are
 * broken or parsed in skipping mode, where the mask must be all ones, and the mapping from name to
 * bit itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang/module/body_edit.hpp"
#include "go/lang/module/predeclared.hpp"
#include "go/lang/tests/parse_dump.hpp"

namespace qelvish::go_lang {
namespace {

// The names of `names` whose bits are set in `bits`.
std::vector<std::string> flagged(std::uint64_t bits, const std::vector<std::string>& names) {
  // The result keeps the order of `names`, and a name without a bit is dropped silently.
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (auto b = predeclared_bit(n); b && (bits >> *b & 1)) out.push_back(n);
  return out;
}

struct NonRefCase {
  std::string name;
  std::string body;                // after "package p\n\n"
  // A flagged name that is missing from this list goes unnoticed, so names that must stay
  // unflagged belong here too.
  std::vector<std::string> names;  // the predeclared names to look at
  // Must follow the order of `names`, because the vectors are compared element by element.
  std::vector<std::string> non_refs;
};

TEST(PredeclaredNonRefs, TellsPlainReferencesFromTheRest) {
  // The mask covers the whole source, not single occurrences. In "parameters and results", `len`
  // is flagged for being a parameter although the body also reads it, `string` is flagged as the
  // name of a result, and `int`, used just as a type, stays clear.
  const std::vector<NonRefCase> cases = {
      {"plain uses in types, calls, conversions and case lists",
       "func f(x []int, y any) bool {\n\tvar s string = string(rune(len(x)))\n"
       "\tswitch y.(type) {\n\tcase bool, uint8:\n\t}\n\treturn s == \"\" && true\n}\n",
       {"bool", "string", "len", "rune", "uint8", "any", "true"},
       {}},
      {"parameters and results",
       "func f(len int) (string int) { return len }\n",
       {"len", "string", "int"},
       {"len", "string"}},
      {"a var spec, a := and a range clause",
       "func f(x []int) {\n\tvar bool = 1\n\tcap := 2\n\tfor _, uint8 := range x {\n"
       "\t\t_ = uint8\n\t}\n\t_, _ = bool, cap\n}\n",
       {"bool", "cap", "uint8", "int"},
       {"bool", "cap", "uint8"}},
      {"assignments and a range clause without := declare nothing",
       "func f(x []bool, y int) {\n\ty = len(x)\n\tfor y = range x {\n\t}\n}\n",
       {"len", "bool"},
       {}},
      {"a type switch's variable",
       "func f(x any) {\n\tswitch string := x.(type) {\n"
       "\tdefault:\n\t\t_ = string\n\t}\n}\n",
       {"string", "any"},
       {"string"}},
      {"local type and constant",
       "func f() {\n\ttype int8 = int\n\tconst iota = 1\n}\n",
       {"int8", "iota", "int"},
       {"int8", "iota"}},
      {"receivers and their type parameters",
       "type S[T any] struct{}\n\nfunc (len S[bool]) m() {}\n",
       {"len", "bool", "any"},
       {"len", "bool"}},
      {"type parameters of a function", "func f[string any]() {}\n", {"string", "any"}, {"string"}},
      {"field names, method names and interface methods; an embedded field is a reference",
       "type T struct {\n\tlen int\n\tstring\n}\n\nfunc (T) cap() {}\n\n"
       "type I interface{ copy() }\n",
       {"len", "string", "cap", "copy", "int"},
       {"len", "cap", "copy"}},
      {"keys of keyed elements, not their values",
       "var a = map[bool]int{true: 1, false: len(\"\")}\n",
       {"true", "false", "len", "bool"},
       {"true", "false"}},
      {"selector names are left to the readers",
       "func f(x struct{ y int }) int { return x.y + len(x.len) }\n",
       {"len"},
       {}},
      {"labels", "func f() {\nmax:\n\tfor {\n\t\tbreak max\n\t}\n}\n", {"max"}, {"max"}},
      {"package-level declarations and import names",
       "import string \"fmt\"\n\nvar uint8 = 1\n\nfunc len() {}\n\ntype error int\n",
       {"string", "uint8", "len", "error", "int"},
       {"string", "uint8", "len", "error"}},
  };
  for (const NonRefCase& c : cases) {
    const testing::Parsed p = testing::parse("package p\n\n" + c.body);
    // A syntax error would set every bit and hide the real cause, so the parse is checked first.
    // The message is built only on failure, so front() is never called on an empty list.
    ASSERT_TRUE(p.errors.empty()) << c.name << ": " << p.errors.front();
    EXPECT_EQ(flagged(predeclared_non_refs(p.tree, p.tree.root()), c.names), c.non_refs) << c.name;
  }
}

TEST(PredeclaredNonRefs, BrokenOrSkippedTextsFlagEveryName) {
  const testing::Parsed broken = testing::parse("package p\n\nfunc f( { len(x) }\n");
  ASSERT_FALSE(broken.errors.empty());
  EXPECT_EQ(predeclared_non_refs(broken.tree, broken.tree.root()), ~std::uint64_t{0});
  // The source is well formed and uses `len` and `int` plainly, so the full mask comes from the
  // `true` argument rather than from a declaration.
  const testing::Parsed skipped =
      testing::parse("package p\n\nfunc f(x []int) int { return len(x) }\n", true);
  EXPECT_EQ(predeclared_non_refs(skipped.tree, skipped.tree.root()), ~std::uint64_t{0});
}

TEST(PredeclaredNonRefs, BitsOfPredeclaredNamesOnly) {
  // Every predeclared name has its own bit.
  std::uint64_t seen = 0;
  for (const char* name :
       {"any",     "append",     "bool",      "byte",   "cap",    "clear", "close", "comparable",
        "complex", "complex128", "complex64", "copy",   "delete", "error", "false", "float32",
        "float64", "imag",       "int",       "int16",  "int32",  "int64", "int8",  "iota",
        "len",     "make",       "max",       "min",    "new",    "nil",   "panic", "print",
        "println", "real",       "recover",   "rune",   "string", "true",  "uint",  "uint16",
        "uint32",  "uint64",     "uint8",     "uintptr"}) {
    const std::optional<unsigned> bit = predeclared_bit(name);
    // Has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(bit) << name;
    // `seen` holds the bits of the earlier names, so a second name mapped to, say, bit 5 would
    // find that bit already set. The 44 names fit in the 64-bit mask.
    EXPECT_FALSE(seen >> *bit & 1) << name;
    seen |= std::uint64_t{1} << *bit;
  }
  // Near misses that a partial match would accept: "strin" is one letter short, "iotas" one too
  // long, "Int" differs in case, and "\xffint" starts with a byte that is negative where char is
  // signed.
  for (const char* other : {"", "in", "Bool", "boolean", "unsafe", "Pointer", "main", "x", "int128",
                            "uint128", "iotas", "_int", "Int", "\xffint", "len\n", "strin"})
    EXPECT_FALSE(predeclared_bit(other)) << other;
}

}  // namespace
}  // namespace qelvish::go_lang
