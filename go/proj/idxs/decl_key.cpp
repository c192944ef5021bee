/*
 * Makes the owned-text keys of package-level declarations and hashes them for the tables that file
 * by them. A builder copies the package id and the names into a DeclKey; hashing starts at the
 * key's variant tag and goes down through its target to the package path and kind. What the hash
 * leaves out is settled by the map's equality test, so an omitted part costs collisions, not wrong
 * lookups.
 */
#include "go/proj/idxs/decl_key.hpp"

#include <absl/hash/hash.h>

namespace qelvish::go_proj {

namespace {

using Pid = go_ty::BasicPackId<std::string>;
using TyTarget = go_ty::BasicTyTarget<std::string>;
using VarTarget = go_ty::BasicVarTarget<std::string>;

Pid pid_of(const GoPackId& p) {
  return Pid{p.path, p.kind};
}
TyTarget qname(const GoPackId& p, std::string_view name) {
  return TyTarget(TyTarget::QName{pid_of(p), std::string(name)});
}

template <typename H>
H hash_pid(H h, const Pid& p) {
  return H::combine(std::move(h), p.path, static_cast<std::uint8_t>(p.kind));
}

// Texts and package ids only; URLs and nodes of local targets are left to equality.
template <typename H>
H hash_ty(H h, const TyTarget& t) {
  // The tag is all that is hashed for a target that is neither QName nor QNameTyVar, so such
  // targets of one variant share a hash.
  h = H::combine(std::move(h), t.tag());
  if (const auto* q = std::get_if<TyTarget::QName>(&t.v))
    return H::combine(hash_pid(std::move(h), q->pid), q->name);
  if (const auto* q = std::get_if<TyTarget::QNameTyVar>(&t.v))
    return H::combine(hash_pid(std::move(h), q->pid), q->decl_name, q->name);
  return h;
}

template <typename H>
H hash_var(H h, const VarTarget& t) {
  h = H::combine(std::move(h), t.tag());
  if (const auto* q = std::get_if<VarTarget::QName>(&t.v))
    return H::combine(hash_pid(std::move(h), q->pid), q->name);
  if (const auto* p = std::get_if<VarTarget::Pack>(&t.v)) return H::combine(std::move(h), p->path);
  return h;
}

// Gives absl::Hash its hook through a local wrapper, so the key type needs none. It holds a
// reference and must not outlive the key.
struct Hashable {
  const DeclKey& k;
  template <typename H>
  friend H AbslHashValue(H h, const Hashable& x) {
    const DeclKey& k = x.k;
    // Separates `type T int` from `type T = int`: the Ty and TyAlias branches below feed the same
    // parts.
    h = H::combine(std::move(h), k.tag());
    if (const auto* v = k.get_if<DeclKey::Var>())
      return hash_var(H::combine(std::move(h), v->name), v->target);
    if (const auto* v = k.get_if<DeclKey::Field>())
      return H::combine(hash_ty(std::move(h), v->ty), v->name);
    if (const auto* v = k.get_if<DeclKey::Func>())
      return H::combine(hash_pid(std::move(h), v->pid), v->name);
    if (const auto* v = k.get_if<DeclKey::Method>())
      return H::combine(hash_ty(std::move(h), v->recv_ty), v->name, v->ptr);
    if (const auto* v = k.get_if<DeclKey::Ty>())
      return hash_ty(H::combine(std::move(h), v->name), v->target);
    if (const auto* v = k.get_if<DeclKey::TyAlias>())
      return hash_ty(H::combine(std::move(h), v->name), v->target);
    if (const auto* v = k.get_if<DeclKey::Label>()) return H::combine(std::move(h), v->name);
    return h;
  }
};

}  // namespace

// absl::Hash is seeded per process, so the value must not be stored or compared between runs.
std::size_t DeclKeyHash::operator()(const DeclKey& k) const {
  return absl::Hash<Hashable>{}(Hashable{k});
}

// The name goes in twice, as the key's own and as the target's: "T" gives Ty{"T", QName{pid,
// "T"}}.
DeclKey ty_key(const GoPackId& pid, std::string_view name) {
  return DeclKey(DeclKey::Ty{std::string(name), qname(pid, name)});
}
DeclKey ty_alias_key(const GoPackId& pid, std::string_view name) {
  return DeclKey(DeclKey::TyAlias{std::string(name), qname(pid, name)});
}
DeclKey var_key(const GoPackId& pid, std::string_view name) {
  return DeclKey(
      DeclKey::Var{std::string(name), VarTarget(VarTarget::QName{pid_of(pid), std::string(name)})});
}
DeclKey func_key(const GoPackId& pid, std::string_view name) {
  return DeclKey(DeclKey::Func{pid_of(pid), std::string(name)});
}
// recv_ty is the bare type name and the pointer goes in ptr: `func (r *T) M()` is recv_ty "T",
// name "M", ptr true.
DeclKey method_key(const GoPackId& pid, std::string_view recv_ty, std::string_view name, bool ptr) {
  return DeclKey(DeclKey::Method{qname(pid, recv_ty), std::string(name), ptr});
}
DeclKey field_key(const GoPackId& pid, std::string_view struct_ty, std::string_view name) {
  return DeclKey(DeclKey::Field{qname(pid, struct_ty), std::string(name)});
}

}  // namespace qelvish::go_proj
