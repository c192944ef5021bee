// The type table's hot paths: interning types that already exist (the common case while a
// checker rebuilds types), and copying a large package stub's types into a fresh table (stub
// freezing and every cross-package lookup).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "go/ty/stub/stub.hpp"
#include "go/ty/table/table.hpp"
#include "go/ty/ty/copy.hpp"

namespace {

using namespace qelvish::go_ty;

// A hand-made stub the size of a large package: named struct types with fields, generic
// containers, maps, pointers, slices, interfaces and functions with signatures.
StubBuilder large_stub(int n) {
  StubBuilder b("big", GoPackId{"example.com/big", GoPackKind::Prod});
  TyTable& t = b.table_mut();
  auto named = [&](const std::string& name) {
    return t.mk_ty(TyData::Named{"example.com/big", GoPackKind::Prod, name});
  };
  TyId i = t.mk_ty(TyData::Basic{BasicKind::Int});
  TyId s = t.mk_ty(TyData::Basic{BasicKind::String});
  TyId err = t.mk_ty(TyData::Named{"builtin", GoPackKind::Prod, "error"});
  TyId tv = t.mk_ty(TyData::TyVar{"T"});
  TyId any = t.mk_ty(TyData::Named{"builtin", GoPackKind::Prod, "any"});
  for (int k = 0; k < n; ++k) {
    std::string name = "Type" + std::to_string(k);
    TyId self = named(name);
    TyId prev = named("Type" + std::to_string(k > 0 ? k - 1 : 0));
    TyId other = named("Type" + std::to_string((k * 7) % n));
    std::vector<FieldPart> fields = {
        {"ID", i, false},
        {"Name", s, false},
        {"Next", t.mk_ty(TyData::Ptr{self}), false},
        {"Items", t.mk_ty(TyData::Slice{false, prev}), false},
        {"Index", t.mk_ty(TyData::Map{s, t.mk_ty(TyData::Ptr{other})}), false},
        {"Buf", t.mk_ty(TyData::Arr{std::uint64_t(k % 64 + 1), i}), false},
        {"Base" + std::to_string(k % 10), named("Base" + std::to_string(k % 10)), true},
    };
    TyId body = t.mk_ty(TyData::Struct{t.intern_fields_named(fields)});
    b.insert_ty(name, t.intern_generic(GenericDecl{t.empty_param_list(), body}));

    // A generic container of T per type.
    std::vector<TParamPart> tps = {{"T", any}};
    std::vector<FieldPart> gfields = {{"vals", t.mk_ty(TyData::Slice{false, tv}), false},
                                      {"owner", self, false}};
    TyId gbody = t.mk_ty(TyData::Struct{t.intern_fields_named(gfields)});
    b.insert_ty("List" + std::to_string(k),
                t.intern_generic(GenericDecl{t.intern_params(tps), gbody}));

    // An interface and functions over the type.
    std::vector<TyId> no;
    std::vector<TyId> get_res = {self, err};
    SignId get = t.mk_sign_from_lists(std::vector<TyId>{i, s}, get_res);
    std::vector<MethodPart> ms = {{"Get", get},
                                  {"Len", t.mk_sign_from_lists(no, std::vector<TyId>{i})}};
    TyId intfc = t.mk_ty(TyData::Intfc{t.empty_list(), t.intern_methods_named(ms)});
    b.insert_ty("Getter" + std::to_string(k),
                t.intern_generic(GenericDecl{t.empty_param_list(), intfc}));
    TyId inst = t.mk_ty(TyData::Inst{named("List" + std::to_string(k)), t.intern_ty_list({self})});
    std::vector<TyId> params = {t.mk_ty(TyData::Ptr{self}), inst, t.mk_ty(TyData::Slice{true, s})};
    b.insert_func("New" + std::to_string(k), t.mk_sign_from_lists(params, get_res));
    b.insert_method(name, std::nullopt, "String", false,
                    t.mk_sign_from_lists(no, std::vector<TyId>{s}));
    b.insert_var_const("Default" + std::to_string(k), t.mk_ty(TyData::Ptr{self}), false);
  }
  return b;
}

void BM_InternExistingRecords(benchmark::State& state) {
  StubBuilder b = large_stub(static_cast<int>(state.range(0)));
  TyTable& t = b.table_mut();
  std::vector<TyRec> recs;
  for (std::uint32_t k = 0; k < t.ty_count(); ++k) recs.push_back(t.rec(TyId{k}));
  for (auto _ : state) {
    for (const TyRec& r : recs) benchmark::DoNotOptimize(t.intern_data(r));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * recs.size()));
  state.counters["record_bytes"] = sizeof(TyRec);
  state.counters["types"] = static_cast<double>(recs.size());
}
BENCHMARK(BM_InternExistingRecords)->Arg(5000);

// The same through descriptions (texts interned again, Local and Intfc side records looked up).
void BM_MkTyExisting(benchmark::State& state) {
  StubBuilder b = large_stub(static_cast<int>(state.range(0)));
  TyTable& t = b.table_mut();
  std::vector<std::pair<TyData, std::uint8_t>> descs;
  for (std::uint32_t k = 0; k < t.ty_count(); ++k) descs.push_back(t.data_of_with_cnst(TyId{k}));
  for (auto _ : state) {
    for (const auto& [d, c] : descs) benchmark::DoNotOptimize(t.mk_ty(d, c));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * descs.size()));
}
BENCHMARK(BM_MkTyExisting)->Arg(5000);

// Every type of the stub's table copied into a fresh table, through one bulk copier.
void BM_CopyEveryTypeOfLargeStub(benchmark::State& state) {
  auto stub = freeze(large_stub(static_cast<int>(state.range(0))));
  const TyTable& src = stub->table();
  const std::size_t n = src.ty_count();
  std::size_t bytes = 0;
  for (auto _ : state) {
    TyTable dst;
    TyCopier copy(src, dst);
    for (std::uint32_t k = 0; k < n; ++k) benchmark::DoNotOptimize(copy.ty(TyId{k}));
    bytes = dst.bytes_used();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["types"] = static_cast<double>(n);
  state.counters["table_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CopyEveryTypeOfLargeStub)->Arg(5000);

// The same with the stateless copy_ty, which walks each type's whole structure.
void BM_CopyTyEachTypeOfLargeStub(benchmark::State& state) {
  auto stub = freeze(large_stub(static_cast<int>(state.range(0))));
  const TyTable& src = stub->table();
  const std::size_t n = src.ty_count();
  for (auto _ : state) {
    TyTable dst;
    for (std::uint32_t k = 0; k < n; ++k) benchmark::DoNotOptimize(copy_ty(src, TyId{k}, dst));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CopyTyEachTypeOfLargeStub)->Arg(5000);

// Freezing a builder: every entry's declaration, type and signature copied (timed alone; the
// builder is made outside the clock).
void BM_FreezeLargeStub(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    StubBuilder b = large_stub(static_cast<int>(state.range(0)));
    auto start = std::chrono::steady_clock::now();
    auto s = freeze(std::move(b));
    auto stop = std::chrono::steady_clock::now();
    n = s->table().ty_count();
    benchmark::DoNotOptimize(s);
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["frozen_types"] = static_cast<double>(n);
}
BENCHMARK(BM_FreezeLargeStub)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
