#pragma once
// Package stubs: the top-level declarations of one Go package, looked up by name.
//
// PackStub is the reading interface. StubBuilder is the mutable form, filled by the stub builder
// of a type-check job (or by the universe) and kept in ordered maps; it belongs to one thread.
// Stub is the frozen form (freeze()): sorted vectors searched by binary search, its own table
// holding only what its entries reach, shared as shared_ptr<const Stub> and read by any thread.
// Names order byte-wise (unsigned bytes, a prefix first); every listing is in that order, and
// lookups are exact. Views returned by lookups and listings live as long as the stub (for a
// builder: until it is changed).
//
// Both forms print the same text (fmt): a "Module: " line, then the sections Types, Aliases,
// Vars/Consts, Funcs and Methods, each header always written, types in their debug form.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/ty/table/table.hpp"
#include "go/ty/ty/const_val.hpp"

namespace qelvish::go_ty {

struct TyEntry {
  std::string_view name;
  GenericId decl;
};

struct VarConstEntry {
  std::string_view name;
  TyId ty;
  bool is_const = false;
  // The value of a constant whose value is known; lives as long as the stub.
  const ConstVal* value = nullptr;
};

// A function: its signature and the Func type of that signature, both in the stub's table.
struct FuncRec {
  SignId sign;
  TyId ty;
};

struct FuncEntry {
  std::string_view name;
  FuncRec func;
};

struct StubMethodView {
  std::string_view name;
  // The receiver base type name as written, when the method is recorded under another name.
  std::optional<std::string_view> recv_name;
  SignId sign;
  bool ptr = false;
};

class Stub;
class TyCopier;

class PackStub {
 public:
  virtual ~PackStub() = default;

  void fmt(std::string& out) const;
  std::string to_string() const;

  virtual std::string_view pack_name() const = 0;
  virtual const GoPackId& pack_id() const = 0;
  virtual std::optional<TyEntry> lookup_ty(std::string_view name) const = 0;
  virtual std::vector<TyEntry> tys() const = 0;
  virtual std::optional<TyEntry> lookup_alias(std::string_view name) const = 0;
  virtual std::vector<TyEntry> aliases() const = 0;
  virtual std::optional<VarConstEntry> lookup_var_const(std::string_view name) const = 0;
  virtual std::vector<VarConstEntry> vars_consts() const = 0;
  virtual std::optional<FuncEntry> lookup_func(std::string_view name) const = 0;
  virtual std::vector<FuncEntry> funcs() const = 0;
  // Receiver base type names that have methods.
  virtual std::vector<std::string_view> method_tys() const = 0;
  virtual std::optional<StubMethodView> lookup_method(std::string_view ty,
                                                      std::string_view name) const = 0;
  virtual std::vector<StubMethodView> methods_of_ty(std::string_view ty) const = 0;
  virtual const TyTable& table() const = 0;
};

class StubBuilder final : public PackStub {
 public:
  StubBuilder(std::string pack_name, GoPackId pack_id)
      : pack_name_(std::move(pack_name)), pack_id_(std::move(pack_id)) {}

  TyTable& table_mut() { return table_; }

  void insert_ty(std::string_view name, GenericId decl);
  void insert_alias(std::string_view name, GenericId decl);
  // Wraps `ty` in a declaration without type parameters and enters it as an alias.
  void add_alias(std::string_view name, TyId ty);
  void insert_var_const(std::string_view name, TyId ty, bool is_const,
                        const ConstVal* value = nullptr);
  // Enters the function with the Func type of its signature.
  void insert_func(std::string_view name, SignId sign);
  void insert_method(std::string_view ty, std::optional<std::string_view> recv_name,
                     std::string_view name, bool ptr, SignId sign);
  // Replaces the type of an entry this builder inserted; a missing entry is a broken invariant.
  void set_var_const_ty(std::string_view name, TyId ty);
  // Gives a constant entry this builder inserted its value.
  void set_var_const_value(std::string_view name, ConstVal value);

  std::string_view pack_name() const override { return pack_name_; }
  const GoPackId& pack_id() const override { return pack_id_; }
  std::optional<TyEntry> lookup_ty(std::string_view name) const override;
  std::vector<TyEntry> tys() const override;
  std::optional<TyEntry> lookup_alias(std::string_view name) const override;
  std::vector<TyEntry> aliases() const override;
  std::optional<VarConstEntry> lookup_var_const(std::string_view name) const override;
  std::vector<VarConstEntry> vars_consts() const override;
  std::optional<FuncEntry> lookup_func(std::string_view name) const override;
  std::vector<FuncEntry> funcs() const override;
  std::vector<std::string_view> method_tys() const override;
  std::optional<StubMethodView> lookup_method(std::string_view ty,
                                              std::string_view name) const override;
  std::vector<StubMethodView> methods_of_ty(std::string_view ty) const override;
  const TyTable& table() const override { return table_; }

 private:
  friend std::shared_ptr<const Stub> freeze(StubBuilder&& b);

  struct VarConst {
    TyId ty;
    bool is_const = false;
    std::optional<ConstVal> value;
  };
  struct MethodRec {
    std::optional<std::string> recv_name;
    SignId sign;
    bool ptr = false;
  };
  template <typename V>
  using NameMap = std::map<std::string, V, std::less<>>;
  friend StubBuilder copy_stub(std::shared_ptr<const Stub> src);

  // Copies from the base stub into this builder's maps, once each: the entry of a name in one
  // section, the methods of one receiver type, or everything left (then the base is dropped).
  // Entries this builder holds already are never overwritten. Lookups are const but copy, which
  // is fine for a builder that belongs to one thread.
  // One entry's copy walks its types afresh; take_all shares one copier among all of them.
  void take_ty(std::string_view name, TyCopier* cp = nullptr) const;
  void take_alias(std::string_view name, TyCopier* cp = nullptr) const;
  void take_var_const(std::string_view name, TyCopier* cp = nullptr) const;
  void take_func(std::string_view name, TyCopier* cp = nullptr) const;
  void take_methods(std::string_view ty, TyCopier* cp = nullptr) const;
  void take_all() const;

  std::string pack_name_;
  GoPackId pack_id_;
  mutable TyTable table_;
  mutable NameMap<GenericId> tys_;
  mutable NameMap<GenericId> aliases_;
  mutable NameMap<VarConst> vars_consts_;
  mutable NameMap<FuncRec> funcs_;
  mutable NameMap<NameMap<MethodRec>> methods_;
  // The frozen stub this builder is a copy of, whose entries are copied when first read (null:
  // nothing left to copy), and the receiver types whose methods were copied (the keys; a map
  // rather than a set keeps <set> out of this widely included header).
  mutable std::shared_ptr<const Stub> base_;
  mutable NameMap<bool> methods_taken_;
};

class Stub final : public PackStub {
 public:
  struct Method {
    std::string name;
    std::optional<std::string> recv_name;
    SignId sign;
    bool ptr = false;
  };

  std::string_view pack_name() const override { return pack_name_; }
  const GoPackId& pack_id() const override { return pack_id_; }
  std::optional<TyEntry> lookup_ty(std::string_view name) const override;
  std::vector<TyEntry> tys() const override;
  std::optional<TyEntry> lookup_alias(std::string_view name) const override;
  std::vector<TyEntry> aliases() const override;
  std::optional<VarConstEntry> lookup_var_const(std::string_view name) const override;
  std::vector<VarConstEntry> vars_consts() const override;
  std::optional<FuncEntry> lookup_func(std::string_view name) const override;
  std::vector<FuncEntry> funcs() const override;
  std::vector<std::string_view> method_tys() const override;
  std::optional<StubMethodView> lookup_method(std::string_view ty,
                                              std::string_view name) const override;
  std::vector<StubMethodView> methods_of_ty(std::string_view ty) const override;
  const TyTable& table() const override { return table_; }
  // How many package-level entries (types, aliases, vars/consts, funcs) the stub holds.
  std::size_t decl_count() const {
    return tys_.size() + aliases_.size() + vars_consts_.size() + funcs_.size();
  }

 private:
  friend std::shared_ptr<const Stub> freeze(StubBuilder&& b);
  struct NamedDecl {
    std::string name;
    GenericId decl;
  };
  struct VarConst {
    std::string name;
    TyId ty;
    bool is_const = false;
    std::optional<ConstVal> value;
  };
  struct Func {
    std::string name;
    FuncRec func;
  };
  struct MethodsOf {
    std::string name;
    std::vector<Method> methods;
  };

  std::string pack_name_;
  GoPackId pack_id_;
  TyTable table_;
  std::vector<NamedDecl> tys_;
  std::vector<NamedDecl> aliases_;
  std::vector<VarConst> vars_consts_;
  std::vector<Func> funcs_;
  std::vector<MethodsOf> methods_;
};

// The frozen form of a finished builder: every entry's ids are copied into a fresh table, so
// that table holds only what the entries reach.
std::shared_ptr<const Stub> freeze(StubBuilder&& b);

// A builder holding a copy of a frozen stub, to start a type checker of the same package
// without building its stub again. Entries are copied into the builder's table when first read
// (a listing copies all of them), so a checker that reads a few names of a large package pays
// for those only; every lookup and listing answers as if all had been copied up front.
StubBuilder copy_stub(std::shared_ptr<const Stub> src);

// Maps a package identity to its frozen stub; the path "builtin" yields the universe.
class StubProvider {
 public:
  virtual ~StubProvider() = default;
  // Null when there is no stub for the package. May be called from several threads at once.
  virtual std::shared_ptr<const Stub> get_stub(const GoPackId& id) const = 0;
};

// The receiver base type of a method type: a Named type of the stub's own package (false), or a
// pointer to one (true); one pointer level only.
std::optional<std::pair<std::string_view, bool>> recv_base_ty_name(const PackStub& stub, TyId ty);

// Combines two declarations of one type name: two structs become one struct with the fields of
// both (first occurrence of a name wins) and the later declaration's type parameters; any other
// pair gives none.
std::optional<GenericId> same_generic_decl(TyTable& t, GenericId earlier, GenericId later);

}  // namespace qelvish::go_ty
