/*
 * Checks which comments become documentation or deprecation notes, and under which declaration
 * keys they are stored. The table tests build a package from source text, index it, print each key
 * with key_text and compare the whole map, so a surplus entry fails just as a missing one does.
 * The lookup tests go the other way: they make keys independently of the index and ask find for
 * them. Both directions are needed, because a printed key leaves out parts, such as the package
 * kind, that a lookup must still tell apart.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "go/proj/idxs/depr.hpp"
#include "go/proj/idxs/doc.hpp"
#include "go/proj/idxs/files.hpp"
#include "go/proj/tests/pack_fixture.hpp"

namespace qelvish::go_proj {
namespace doc_tests {
namespace {

using testing::Files;
using testing::make_pack;

// make_pack is called here without an id, so the packages it builds must carry this one for the
// lookups to succeed.
const GoPackId kPid{"example.com/p", go_lang::GoPackKind::Prod};

// A readable form of a key of package kPid: "ty A", "alias B", "var x", "func f",
// "method T.M", "method *T.M", "field S.x".
std::string key_text(const DeclKey& k) {
  using TyT = go_ty::BasicTyTarget<std::string>;
  // Gives the bare name of a type target and checks on the way that it belongs to kPid's path. A
  // target that is not a qualified name becomes "?", which then shows up in the map comparison.
  auto ty_of = [](const TyT& t) {
    const auto* q = std::get_if<TyT::QName>(&t.v);
    if (!q) return std::string("?");
    EXPECT_EQ(q->pid.path, kPid.path);
    return q->name;
  };
  // Types and aliases print both the declared name and the target's name, so a key whose halves
  // disagree is visible. For "type B = A" the expected text is "alias B=B": the target is the
  // alias itself, not A.
  if (const auto* v = k.get_if<DeclKey::Ty>()) return "ty " + v->name + "=" + ty_of(v->target);
  if (const auto* v = k.get_if<DeclKey::TyAlias>())
    return "alias " + v->name + "=" + ty_of(v->target);
  if (const auto* v = k.get_if<DeclKey::Var>()) return "var " + v->name;
  if (const auto* v = k.get_if<DeclKey::Func>()) return "func " + v->name;
  if (const auto* v = k.get_if<DeclKey::Method>())
    return std::string("method ") + (v->ptr ? "*" : "") + ty_of(v->recv_ty) + "." + v->name;
  if (const auto* v = k.get_if<DeclKey::Field>()) return "field " + ty_of(v->ty) + "." + v->name;
  return "?";
}

// Serves both indexes, whose maps differ in type. Two keys with the same printed form fail the
// test instead of silently hiding one of the entries.
template <typename Map>
std::map<std::string, std::string> sorted(const Map& m) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : m) EXPECT_TRUE(out.emplace(key_text(k), v).second) << key_text(k);
  return out;
}

struct Case {
  std::string what;
  Files files;
  // The complete expected result; an empty map means that the index must hold nothing.
  std::map<std::string, std::string> want;
};

TEST(DocIdx, Entries) {
  // Only the comment markers are removed, so the space after "//" stays: "// Shapes." gives "
  // Shapes.". Lines are joined by a newline, and an empty "//" line leaves an empty line, hence "
  // One.\n\n Two.". In the init case "later" goes by file name, not by place in the list: b.go is
  // listed first and still wins.
  const std::vector<Case> cases = {
      {"a grouped type declaration: the group's comment, unless the spec has its own",
       {{"a.go",
         "package p\n"
         "// Shapes.\n"
         "type (\n\tA int\n\tB = A\n\t// C has its own.\n\tC struct{}\n)\n"}},
       {{"ty A=A", " Shapes."}, {"alias B=B", " Shapes."}, {"ty C=C", " C has its own."}}},
      {"grouped consts and a var of two names",
       {{"a.go",
         "package p\n"
         "// Limits.\n"
         "const (\n\tMin = 0\n\tMax = 9\n)\n"
         "// Pair.\n"
         "var a, b int\n"}},
       {{"var Min", " Limits."},
        {"var Max", " Limits."},
        {"var a", " Pair."},
        {"var b", " Pair."}}},
      {"functions and methods: receiver base type and pointer flag",
       {{"a.go",
         "package p\n"
         "// F does.\nfunc F() {}\n"
         "// M on *T.\nfunc (t *T[K]) M() {}\n"
         "// N on T.\nfunc (T) N() {}\n"
         "func Undocumented() {}\n"
         "// Detached.\n\nfunc Separated() {}\n"}},
       {{"func F", " F does."}, {"method *T.M", " M on *T."}, {"method T.N", " N on T."}}},
      {"a block of line comments, a block comment over lines, markers removed",
       {{"a.go",
         "package p\n"
         "// One.\n//\n// Two.\nfunc F() {}\n"
         "/* G\n   more */\nfunc G() {}\n"}},
       {{"func F", " One.\n\n Two."}, {"func G", " G\n   more "}}},
      {"the trailing comment of the line above is no documentation; one before on the line is",
       {{"a.go", "package p\nvar a = 1 // a's.\nfunc F() {}\n/* G's. */ func G() {}\n"}},
       {{"func G", " G's. "}}},
      {"fields, interface methods, imports and the package clause get nothing",
       {{"a.go",
         "// Package p.\npackage p\n"
         "// Imports.\nimport \"fmt\"\n"
         "type S struct {\n\t// X.\n\tX int\n}\n"
         "type I interface {\n\t// M.\n\tM()\n}\n"}},
       {}},
      {"two documented init functions: the later file wins",
       {{"b.go", "package p\n// From b.\nfunc init() {}\n"},
        {"a.go", "package p\n// From a.\nfunc init() {}\n"}},
       {{"func init", " From b."}}},
      {"broken code: a function without a name, a method without a readable receiver",
       {{"a.go", "package p\n// Nameless.\nfunc [T any]() {}\n// Lost.\nfunc ([]int) M() {}\n"}},
       {{"func ", " Nameless."}}},
      {"a file of another package clause contributes nothing",
       {{"a_test.go", "package p_test\n// T.\ntype T int\n"}},
       {}},
  };
  for (const Case& c : cases) {
    go_lang::GoPack pack = make_pack(c.files);
    EXPECT_EQ(sorted(DocIdx::build(pack).entries()), c.want) << c.what;
  }
}

// A reader finds an entry by the full reference of the declaration; a reference of another
// package, or of another shape with the same names, finds nothing.
TEST(DocIdx, FindsByTheFullReference) {
  // M has a pointer receiver and V a value receiver, so the rows below can check the pointer flag
  // both ways.
  go_lang::GoPack pack = make_pack({{"a.go",
                                     "package p\n// T doc.\ntype T int\n"
                                     "// M doc.\nfunc (t *T) M() {}\n"
                                     "// V doc.\nfunc (t T) V() {}\n"
                                     "// x doc.\nvar x int\n"}});
  const DocIdx idx = DocIdx::build(pack);
  const GoPackId other{"example.com/q", go_lang::GoPackKind::Prod};
  const GoPackId test_variant{kPid.path, go_lang::GoPackKind::Test};
  // The first four rows must be found. Each of the others changes one part of a key that exists:
  // the pointer flag, the kind of declaration, the package path or the package kind.
  const struct {
    DeclKey key;
    const char* want;  // null: no entry
  } rows[] = {
      {ty_key(kPid, "T"), " T doc."},
      {method_key(kPid, "T", "M", true), " M doc."},
      {method_key(kPid, "T", "V", false), " V doc."},
      {var_key(kPid, "x"), " x doc."},
      {method_key(kPid, "T", "M", false), nullptr},
      {ty_alias_key(kPid, "T"), nullptr},
      {func_key(kPid, "x"), nullptr},
      {ty_key(other, "T"), nullptr},
      {ty_key(test_variant, "T"), nullptr},
      {var_key(other, "x"), nullptr},
  };
  for (const auto& r : rows) {
    const std::string* got = idx.find(r.key);
    if (!r.want) {
      // The message is evaluated only on failure, so key_text's own check of the path does not
      // trip on the rows of another package.
      EXPECT_EQ(got, nullptr) << key_text(r.key);
      continue;
    }
    // Stops the test before a null pointer would be dereferenced below.
    ASSERT_NE(got, nullptr) << key_text(r.key);
    EXPECT_EQ(*got, r.want);
  }
}

TEST(DeprIdx, Entries) {
  // Unlike the documentation text, a note starts after "Deprecated: ", and a paragraph before it
  // is dropped: F's comment gives just "use G.". One comment on "x, y int" yields an entry for
  // each name, and the embedded *E is keyed as field E. Field z has no entry although its struct
  // is deprecated, so a type's note does not spread to its fields.
  const std::vector<Case> cases = {
      {"notes of declarations, a spec's own note before the group's",
       {{"a.go",
         "package p\n"
         "// F does.\n//\n// Deprecated: use G.\nfunc F() {}\n"
         "// Deprecated: old group.\n"
         "const (\n\tA = 1\n\t// Deprecated: B alone.\n\tB = 2\n)\n"
         "// Deprecated: T too.\ntype T struct {\n"
         "\t// Deprecated: field x.\n\tx, y int\n"
         "\t// Deprecated: embedded.\n\t*E\n\tz int\n}\n"
         "// Deprecated: method.\nfunc (t *T) M() {}\n"
         "// Deprecated: alias.\ntype Al = T\n"}},
       {{"func F", "use G."},
        {"var A", "old group."},
        {"var B", "B alone."},
        {"ty T=T", "T too."},
        {"field T.x", "field x."},
        {"field T.y", "field x."},
        {"field T.E", "embedded."},
        {"method *T.M", "method."},
        {"alias Al=Al", "alias."}}},
      {"documented without a note, or separated by a blank line: nothing",
       {{"a.go",
         "package p\n"
         "// F does.\nfunc F() {}\n"
         "// Deprecated: far away.\n\nfunc G() {}\n"}},
       {}},
  };
  for (const Case& c : cases) {
    go_lang::GoPack pack = make_pack(c.files);
    EXPECT_EQ(sorted(DeprIdx::build(pack).notes), c.want) << c.what;
  }
}

// The keys are the references name resolution makes, so a lookup by a key built apart finds
// the entry, and a key differing in any part does not.
TEST(DeprIdx, LookupByReference) {
  // T is not declared in this package; the method's key comes from the receiver's name alone.
  go_lang::GoPack pack = make_pack({{"a.go",
                                     "package p\n"
                                     "// Deprecated: x\nfunc (T) M() {}\n"
                                     "// Deprecated: y\nvar V int\n"}});
  DeprIdx idx = DeprIdx::build(pack);
  ASSERT_NE(idx.find(method_key(kPid, "T", "M", false)), nullptr);
  EXPECT_EQ(*idx.find(method_key(kPid, "T", "M", false)), "x");
  // From here each failing lookup differs from the stored key in one respect: pointer flag,
  // receiver type, package kind, then kind of declaration.
  EXPECT_EQ(idx.find(method_key(kPid, "T", "M", true)), nullptr);
  EXPECT_EQ(idx.find(method_key(kPid, "U", "M", false)), nullptr);
  EXPECT_EQ(idx.find(method_key({kPid.path, go_lang::GoPackKind::Test}, "T", "M", false)), nullptr);
  EXPECT_EQ(idx.find(func_key(kPid, "M")), nullptr);
  ASSERT_NE(idx.find(var_key(kPid, "V")), nullptr);
  // V is stored as a variable, so the same name asked for as a type must miss.
  EXPECT_EQ(idx.find(ty_key(kPid, "V")), nullptr);
}

}  // namespace
}  // namespace doc_tests
}  // namespace qelvish::go_proj
