/*
 * Files the documentation of one package's declarations under short strings in place of full
 * references. local_key packs a DeclKey into a tag letter and its names, and full_key undoes that
 * with the package id kept in the index. Building and lookup both go through local_key, so the two
 * agree on the string; entries() goes the other way. The tag letters in the two functions have to
 * be changed together.
 */
#include "go/proj/idxs/doc.hpp"

#include "go/proj/idxs/decl_walk.hpp"

namespace qelvish::go_proj {

namespace {

using Pid = go_ty::BasicPackId<std::string>;
using TyTarget = go_ty::BasicTyTarget<std::string>;
using VarTarget = go_ty::BasicVarTarget<std::string>;

bool same_pack(const Pid& p, const GoPackId& pid) {
  return p.kind == pid.kind && p.path == pid.path;
}

// The name of a type of package `pid` named by `t`; null for any other target.
const std::string* own_ty_name(const TyTarget& t, const GoPackId& pid) {
  // The result points into `t`, so it is good for as long as `t` is.
  const auto* q = std::get_if<TyTarget::QName>(&t.v);
  return q && same_pack(q->pid, pid) ? &q->name : nullptr;
}

// The key an entry of package `pid` is filed under: a tag letter and the names, or none for a
// reference that no entry of the package can have. Names never hold a NUL byte.
std::optional<std::string> local_key(const GoPackId& pid, const DeclKey& k) {
  // The NUL keeps the pair apart: without it, type "AB" with method "C" and type "A" with method
  // "BC" would give one key.
  auto joined = [](char tag, std::string_view a) { return std::string(1, tag).append(a); };
  auto joined2 = [&](char tag, std::string_view a, std::string_view b) {
    return joined(tag, a).append(1, '\0').append(b);
  };
  if (const auto* v = k.get_if<DeclKey::Ty>()) {
    const std::string* n = own_ty_name(v->target, pid);
    // The string has room for one name, so a reference whose own name differs from its target's is
    // turned away; full_key could not restore it.
    if (n && *n == v->name) return joined('T', v->name);
  } else if (const auto* v = k.get_if<DeclKey::TyAlias>()) {
    const std::string* n = own_ty_name(v->target, pid);
    if (n && *n == v->name) return joined('A', v->name);
  } else if (const auto* v = k.get_if<DeclKey::Var>()) {
    const auto* q = std::get_if<VarTarget::QName>(&v->target.v);
    if (q && same_pack(q->pid, pid) && q->name == v->name) return joined('V', v->name);
  } else if (const auto* v = k.get_if<DeclKey::Func>()) {
    if (same_pack(v->pid, pid)) return joined('F', v->name);
  } else if (const auto* v = k.get_if<DeclKey::Method>()) {
    // The receiver's pointer flag lives in the tag: String on *T becomes "PT", a NUL, "String",
    // and on T it starts with 'M' instead.
    if (const std::string* recv = own_ty_name(v->recv_ty, pid))
      return joined2(v->ptr ? 'P' : 'M', *recv, v->name);
  } else if (const auto* v = k.get_if<DeclKey::Field>()) {
    if (const std::string* ty = own_ty_name(v->ty, pid)) return joined2('D', *ty, v->name);
  }
  return std::nullopt;
}

// The full key back from a local one.
DeclKey full_key(const GoPackId& pid, std::string_view local) {
  // Needs a string made by local_key, which puts a tag first; front() on an empty one is
  // undefined.
  const char tag = local.front();
  local.remove_prefix(1);
  // Keys of one name hold no NUL: `nul` is then npos, `a` takes the whole rest and `b` stays
  // empty.
  const std::size_t nul = local.find('\0');
  const std::string_view a = local.substr(0, nul);
  const std::string_view b =
      nul == std::string_view::npos ? std::string_view() : local.substr(nul + 1);
  switch (tag) {
    case 'T':
      return ty_key(pid, a);
    case 'A':
      return ty_alias_key(pid, a);
    case 'V':
      return var_key(pid, a);
    case 'F':
      return func_key(pid, a);
    case 'M':
    case 'P':
      return method_key(pid, a, b, tag == 'P');
    // 'D', the one tag of local_key without a case above.
    default:
      return field_key(pid, a, b);
  }
}

}  // namespace

DocIdx DocIdx::build(go_lang::GoPack pack) {
  DocIdx idx;
  // Set before the walk, because the callback below checks each key against it.
  idx.pid_ = pack.pid();
  decl_walk::walk(
      pack, false, [](const core::RawNode& n) { return doc_block_text(n); },
      [&](const DeclKey& k, std::string text) {
        if (std::optional<std::string> local = local_key(idx.pid_, k))
          idx.docs_.insert_or_assign(std::move(*local), std::move(text));
      });
  return idx;
}

const std::string* DocIdx::find(const DeclKey& k) const {
  const std::optional<std::string> local = local_key(pid_, k);
  // A reference into another package, or to something local, ends here without a table lookup.
  if (!local) return nullptr;
  auto it = docs_.find(*local);
  return it == docs_.end() ? nullptr : &it->second;
}

std::vector<std::pair<DeclKey, std::string>> DocIdx::entries() const {
  std::vector<std::pair<DeclKey, std::string>> out;
  out.reserve(docs_.size());
  for (const auto& [local, text] : docs_) out.emplace_back(full_key(pid_, local), text);
  return out;
}

}  // namespace qelvish::go_proj
