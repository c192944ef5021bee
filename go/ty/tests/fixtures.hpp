/*
 * Gives tests terse ways to build types and to serve package stubs without parsing any source. Mk
 * wraps one TyTable and turns nested calls into interned ids: inner types are made first and their
 * ids go into the outer type, so the ids passed in must come from the same table. MapProvider then
 * hands out frozen stubs by package id to code that looks packages up.
 */
#pragma once
// Small helpers that build hand-made types for the go_ty tests.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "go/ty/stub/stub.hpp"
#include "go/ty/table/table.hpp"

namespace qelvish::go_ty::testing {

// Short makers over one table.
struct Mk {
  // Held by reference, so the table must outlive the Mk, and moving the table's owner away leaves
  // the Mk pointing at the old place.
  TyTable& t;

  TyId basic(BasicKind k) { return t.mk_ty(TyData::Basic{k}); }
  // This is the Basic form. builtin("int") instead makes a Named type in package "builtin", which
  // has a different debug text and id, so tests that compare ids must pick the right one.
  TyId int_() { return basic(BasicKind::Int); }
  TyId string_() { return basic(BasicKind::String); }
  TyId named(std::string_view path, std::string_view name, GoPackKind k = GoPackKind::Prod) {
    return t.mk_ty(TyData::Named{path, k, name});
  }
  TyId builtin(std::string_view name) { return named("builtin", name); }
  TyId tv(std::string_view name) { return t.mk_ty(TyData::TyVar{name}); }
  TyId slice(TyId e, bool variadic = false) { return t.mk_ty(TyData::Slice{variadic, e}); }
  TyId ptr(TyId e) { return t.mk_ty(TyData::Ptr{e}); }
  // An empty n stands for an array whose length is not known, which differs from a length of 0.
  TyId arr(std::optional<std::uint64_t> n, TyId e) { return t.mk_ty(TyData::Arr{n, e}); }
  TyId map(TyId k, TyId v) { return t.mk_ty(TyData::Map{k, v}); }
  TyId chan(ChanDirection d, TyId e) { return t.mk_ty(TyData::Chan{d, e}); }
  TyId tuple(std::vector<TyId> v) { return t.mk_ty(TyData::Tuple{t.intern_ty_list(v)}); }
  TyId uni(std::vector<TyId> v) { return t.mk_ty(TyData::Union{t.intern_ty_list(v)}); }
  TyId inst(TyId base, std::vector<TyId> args) {
    return t.mk_ty(TyData::Inst{base, t.intern_ty_list(args)});
  }
  TyId err(std::string_view msg) { return t.mk_ty(TyData::Err{msg}); }
  TyId strct(std::vector<FieldPart> fields) {
    return t.mk_ty(TyData::Struct{t.intern_fields_named(fields)});
  }
  SignId sign(std::vector<TyId> params, std::vector<TyId> results,
              std::vector<TParamPart> tparams = {}) {
    // Type parameters default to none, which gives an ordinary signature; note that the table
    // takes them first, ahead of params and results.
    return t.mk_sign_from_parts(tparams, params, results);
  }
  TyId func(std::vector<TyId> params, std::vector<TyId> results,
            std::vector<TParamPart> tparams = {}) {
    return t.mk_ty(TyData::Func{sign(std::move(params), std::move(results), std::move(tparams))});
  }
  TyId intfc(std::vector<TyId> embedded, std::vector<MethodPart> methods) {
    return t.mk_ty(TyData::Intfc{t.intern_ty_list(embedded), t.intern_methods_named(methods)});
  }
  TyId empty_intfc() { return intfc({}, {}); }
};

// A provider over a fixed set of stubs.
class MapProvider : public StubProvider {
 public:
  // std::move is only a cast here, so the key is still read from a live s before the assignment
  // empties it. Adding a second stub with the same id replaces the first.
  void add(std::shared_ptr<const Stub> s) { stubs_[s->pack_id()] = std::move(s); }
  std::shared_ptr<const Stub> get_stub(const GoPackId& id) const override {
    // The id includes the pack kind, so the Prod and Test variants of one path are separate
    // entries. An unknown package gives a null pointer.
    auto it = stubs_.find(id);
    return it == stubs_.end() ? nullptr : it->second;
  }

 private:
  std::map<GoPackId, std::shared_ptr<const Stub>> stubs_;
};

inline std::shared_ptr<const Stub> empty_stub(std::string name, std::string path,
                                              GoPackKind k = GoPackKind::Prod) {
  return freeze(StubBuilder(std::move(name), GoPackId{std::move(path), k}));
}

}  // namespace qelvish::go_ty::testing
