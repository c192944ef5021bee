/*
 * Checks the stub of Go's predeclared names in two forms, the builder and the finished object from
 * build_universe, through the PackStub interface they share. One test pins the full printed text;
 * others look entries up and follow their declarations into the type table, where equal ids mean
 * one shared type. The last test sets many readers on one finished stub and compares their answers
 * with those computed beforehand on a single thread.
 */
#include "go/ty/stub/universe.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ty {
namespace {

// The comparison is exact, so spacing, the sorted order inside each section, the empty Methods
// section and the final newline all count. Aliases of one type print the same right-hand side:
// byte and uint8 both give bi(Uint8).
const char* const kUniverseText =
    "Module: builtin builtin\n"
    "Types:\n"
    "  error intfc{[]Error:()->(named(builtin,string));}\n"
    "Aliases:\n"
    "  any = intfc{[]}\n"
    "  bool = bi(Bool)\n"
    "  byte = bi(Uint8)\n"
    "  comparable = bi(Comparable)\n"
    "  complex128 = bi(Complex128)\n"
    "  complex64 = bi(Complex64)\n"
    "  float32 = bi(Float32)\n"
    "  float64 = bi(Float64)\n"
    "  int = bi(Int)\n"
    "  int16 = bi(Int16)\n"
    "  int32 = bi(Int32)\n"
    "  int64 = bi(Int64)\n"
    "  int8 = bi(Int8)\n"
    "  rune = bi(Int32)\n"
    "  string = bi(String)\n"
    "  uint = bi(Uint)\n"
    "  uint16 = bi(Uint16)\n"
    "  uint32 = bi(Uint32)\n"
    "  uint64 = bi(Uint64)\n"
    "  uint8 = bi(Uint8)\n"
    "  uintptr = bi(UintPtr)\n"
    "Vars/Consts:\n"
    "  false true cnst(Bool, unt)\n"
    "  iota true cnst(Int, unt)\n"
    "  nil true nil\n"
    "  true true cnst(Bool, unt)\n"
    "Funcs:\n"
    "  append: (named(builtin,any),sl(true,named(builtin,any)))->()\n"
    "  cap: (named(builtin,any))->(named(builtin,int))\n"
    "  clear: (named(builtin,any))->()\n"
    "  close: (named(builtin,any))->()\n"
    "  complex: (named(builtin,any),named(builtin,any))->()\n"
    "  copy: (named(builtin,any),named(builtin,any))->(named(builtin,int))\n"
    "  delete: (named(builtin,any),named(builtin,any))->()\n"
    "  imag: (named(builtin,any))->()\n"
    "  len: (named(builtin,any))->(named(builtin,int))\n"
    "  make: (named(builtin,any),sl(true,named(builtin,any)))->()\n"
    "  max: [T:named(builtin,any)](tv(T),sl(true,tv(T)))->(tv(T))\n"
    "  min: [T:named(builtin,any)](tv(T),sl(true,tv(T)))->(tv(T))\n"
    "  new: (named(builtin,any))->()\n"
    "  panic: (named(builtin,any))->()\n"
    "  print: (sl(true,named(builtin,any)))->()\n"
    "  println: (sl(true,named(builtin,any)))->()\n"
    "  real: (named(builtin,any))->()\n"
    "  recover: ()->(named(builtin,any))\n"
    "Methods:\n";

TEST(Universe, PrintsExactly) {
  StubBuilder b = build_universe_builder();
  EXPECT_EQ(b.to_string(), kUniverseText);
  EXPECT_EQ(build_universe()->to_string(), kUniverseText);
}

TEST(Universe, SharedTypesAndEntries) {
  StubBuilder b = build_universe_builder();
  auto u = build_universe();
  // A braced list needs one element type, so the casts turn both pointers into const PackStub* and
  // the same checks run on both forms.
  for (const PackStub* s :
       {static_cast<const PackStub*>(&b), static_cast<const PackStub*>(u.get())}) {
    const TyTable& t = s->table();
    // Returns an id, not text, so the comparisons below test whether two aliases share one table
    // entry.
    auto body = [&](std::string_view alias) {
      return t.generic(s->lookup_alias(alias)->decl).body;
    };
    EXPECT_EQ(body("byte"), body("uint8"));
    EXPECT_EQ(body("rune"), body("int32"));
    EXPECT_NE(body("int"), body("int32"));
    EXPECT_TRUE(s->lookup_ty("error"));
    EXPECT_FALSE(s->lookup_alias("error"));
    for (const char* c : {"true", "false", "iota", "nil"})
      EXPECT_TRUE(s->lookup_var_const(c)->is_const) << c;
    // Identical signatures are interned once, so two separate functions hold the same id.
    EXPECT_EQ(s->lookup_func("max")->func.sign, s->lookup_func("min")->func.sign);
    EXPECT_EQ(s->pack_id(), (GoPackId{"builtin", GoPackKind::Prod}));
  }
}

// Pins ids as plain numbers. Interning a type earlier or later in the builder moves the ids around
// it, so such a change means updating these numbers together.
TEST(Universe, BuilderInternsInItsFixedOrder) {
  StubBuilder b = build_universe_builder();
  const TyTable& t = b.table();
  auto body = [&](std::string_view alias) { return t.generic(b.lookup_alias(alias)->decl).body; };
  // The Error method returns this type, and it is in the table before the body of any, which gets
  // id 1.
  EXPECT_EQ(ty_debug_string(t, TyId{0}), "named(builtin,string)");
  EXPECT_EQ(body("any"), TyId{1});
  EXPECT_EQ(body("bool"), TyId{2});
  EXPECT_EQ(body("complex128"), TyId{5});
  EXPECT_EQ(t.generic(b.lookup_ty("error")->decl).body, TyId{6});
  EXPECT_EQ(body("float32"), TyId{7});
  EXPECT_EQ(body("uintptr"), TyId{20});
  EXPECT_EQ(b.lookup_var_const("true")->ty, TyId{22});
  EXPECT_EQ(b.lookup_var_const("nil")->ty, TyId{24});
}

}  // namespace
}  // namespace qelvish::go_ty

namespace qelvish::go_ty {
namespace {

// A frozen stub is read by many threads at once: printing, lookups, and copies into tables of
// their own give every thread the single-threaded answers.
TEST(Universe, FrozenStubIsReadByManyThreads) {
  auto u = build_universe();
  const std::string want = u->to_string();
  // Ids belong to one table, so a thread's copy cannot be matched with this one by id; the printed
  // signature is compared instead.
  TyTable ref;
  std::string ref_append;
  write_sign_debug(ref, copy_sign(u->table(), u->lookup_func("append")->func.sign, ref),
                   ref_append);

  // Sized before the threads start: each thread writes just its own slot k, so no lock is needed
  // and no growth can move the elements.
  std::vector<std::string> texts(8);
  std::vector<std::string> appends(8);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    // k is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives them thanks to the joins below.
    threads.emplace_back([&, k] {
      for (int round = 0; round < 20; ++round) {
        texts[k] = u->to_string();
        TyTable mine;
        TyCopier copy(u->table(), mine);
        for (const FuncEntry& f : u->funcs()) copy.sign(f.func.sign);
        appends[k].clear();
        write_sign_debug(mine, copy_sign(u->table(), u->lookup_func("append")->func.sign, mine),
                         appends[k]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(texts[k], want);
    EXPECT_EQ(appends[k], ref_append);
  }
}

}  // namespace
}  // namespace qelvish::go_ty
