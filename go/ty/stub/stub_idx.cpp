/*
 * Condenses a frozen stub into one index entry by reading its declared types in name order. Struct
 * and interface bodies yield the embeddings, while interface method lists and recorded receiver
 * methods yield shapes through method_shape.
 */
#include "go/ty/stub/stub_idx.hpp"

#include <algorithm>

namespace qelvish::go_ty {

namespace {
// Saturates instead of wrapping: 65536 becomes 65535, not 0, so a huge list can't pass for an
// empty one.
std::uint16_t count16(std::uint32_t n) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(n, UINT16_MAX));
}
}  // namespace

MethodShape method_shape(const TyTable& t, std::string_view name, SignId sign) {
  const Sign& s = t.sign(sign);
  return MethodShape{std::string(name), count16(s.params.size()), count16(s.results.size())};
}

StubIndexEntry stub_index_entry(std::shared_ptr<const Stub> stub) {
  StubIndexEntry e;
  const TyTable& t = stub->table();
  e.pid = stub->pack_id();
  auto tys = stub->tys();
  for (const TyEntry& ty : tys) {
    TyData body = t.data_of(t.generic(ty.decl).body);
    if (const auto* s = body.get_if<TyData::Struct>()) {
      for (FieldId f : t.field_list(s->fields)) {
        // The id stays in the stub's own table, so it can be resolved only through that table.
        const Field& fr = t.field(f);
        if (fr.embedded) e.embeddings.emplace_back(fr.ty, std::string(ty.name));
      }
    } else if (const auto* i = body.get_if<TyData::Intfc>()) {
      for (TyId emb : t.ty_list(i->embedded)) e.embeddings.emplace_back(emb, std::string(ty.name));
    }
  }
  for (const TyEntry& ty : tys) {
    TyData body = t.data_of(t.generic(ty.decl).body);
    if (const auto* i = body.get_if<TyData::Intfc>()) {
      for (MethodId m : t.method_list(i->methods)) {
        const Method& mr = t.method(m);
        e.intfc_shapes.emplace(method_shape(t, t.str(mr.name), mr.sign), std::string(ty.name));
      }
    }
    // Runs for interfaces too, and keeps pointer and value receivers alike. The multimap holds one
    // entry per type even when shapes are equal.
    for (const StubMethodView& m : stub->methods_of_ty(ty.name))
      e.ty_shapes.emplace(method_shape(t, m.name, m.sign), std::string(ty.name));
  }
  return e;
}

}  // namespace qelvish::go_ty
