#include "go/ty/rel/members.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/rel_util.hpp"
#include "go/ty/ty/names.hpp"

namespace qelvish::go_ty {

namespace {

// Distinct types one walk may visit. Instances can lead to ever new instances (type T[X any]
// struct{ T[*X] }), which no visited set stops.
constexpr std::size_t kMaxWalkEntries = 1u << 14;

struct Entry {
  TyId ty;
  std::optional<TyId> owner;  // the Named or Local type whose declaration this is
};

// The breadth-first member walk. `visit` returns true to end the walk.
template <typename Visit>
void member_walk(TyCtx& cx, TyId start, Visit&& visit) {
  TyTable& t = cx.table;
  std::vector<Entry> queue{Entry{start, std::nullopt}};
  absl::flat_hash_set<TyId> visited;
  for (std::size_t head = 0; head < queue.size() && head < kMaxWalkEntries; ++head) {
    const Entry e = queue[head];
    if (!visited.insert(e.ty).second) continue;
    if (visit(e)) return;
    TyData d = t.data_of(e.ty);
    switch (d.kind()) {
      case TyKind::Named: {
        const TyData::Named n = d.as<TyData::Named>();
        TyId plain = strip_cnst(t, e.ty);
        if (auto a = lookup_named_alias(cx, plain, n)) queue.push_back({t.generic(*a).body, plain});
        if (auto g = lookup_named_decl(cx, plain, n)) queue.push_back({t.generic(*g).body, plain});
        break;
      }
      case TyKind::Local: {
        const TyData::Local l = d.as<TyData::Local>();
        TyId plain = strip_cnst(t, e.ty);
        if (auto g = cx.generic_decl_of_node(l.file, l.node))
          queue.push_back({t.generic(*g).body, plain});
        if (auto a = cx.alias_decl_ty(l.file, l.node)) queue.push_back({t.generic(*a).body, plain});
        if (auto c = cx.underlying_of_local(l.file, l.node)) queue.push_back({*c, std::nullopt});
        break;
      }
      case TyKind::Struct:
        for (FieldId f : t.field_list(d.as<TyData::Struct>().fields)) {
          const Field fr = t.field(f);
          if (fr.embedded) queue.push_back({fr.ty, std::nullopt});
        }
        break;
      case TyKind::Ptr:
        queue.push_back({d.as<TyData::Ptr>().elem, std::nullopt});
        break;
      case TyKind::Intfc:
        for (TyId emb : t.ty_list(d.as<TyData::Intfc>().embedded))
          queue.push_back({emb, std::nullopt});
        break;
      case TyKind::Inst: {
        const TyData::Inst in = d.as<TyData::Inst>();
        if (auto r = instantiate_inst(cx, in.base, in.args)) queue.push_back({*r, std::nullopt});
        break;
      }
      default:
        break;
    }
  }
}

// The type the fields and interface methods found at an entry belong to.
OwnedTyTarget owner_of(TyCtx& cx, const Entry& e) {
  const TyTable& t = cx.table;
  if (e.owner) {
    TyData d = t.data_of(*e.owner);
    if (const auto* n = d.get_if<TyData::Named>()) {
      OwnedTyTarget::QName q;
      q.pid = BasicPackId<std::string>{std::string(n->path), n->kind};
      q.name = std::string(n->name);
      return OwnedTyTarget(std::move(q));
    }
    if (const auto* l = d.get_if<TyData::Local>())
      return OwnedTyTarget(OwnedTyTarget::Local{l->file, l->node});
  }
  return OwnedTyTarget(OwnedTyTarget::Anon{e.ty});
}

GoPackId pack_of(const TyData::Named& n) {
  return GoPackId{std::string(n.path), n.kind};
}

TyMember method_member(const GoPackId& pack, std::string_view ty_name, std::string_view name,
                       bool ptr, TyId ty) {
  OwnedTyTarget::QName q;
  q.pid = BasicPackId<std::string>{pack.path, pack.kind};
  q.name = std::string(ty_name);
  return TyMember{OwnedDeclRef::Method{OwnedTyTarget(std::move(q)), std::string(name), ptr}, ty};
}

// The base of an Inst when it is a Named type.
std::optional<TyData::Named> named_base(const TyTable& t, const TyData::Inst& in) {
  TyData b = t.data_of(in.base);
  if (const auto* n = b.get_if<TyData::Named>()) return *n;
  return std::nullopt;
}

}  // namespace

std::optional<TyMember> find_member(TyCtx& cx, TyId ty, std::string_view name) {
  TyTable& t = cx.table;
  std::optional<TyMember> found;
  const bool exported = is_exported_name(name);
  member_walk(cx, ty, [&](const Entry& e) {
    if (e.owner && !exported) {
      if (auto np = named_of(t, *e.owner); np && np->first != cx.pack_id().path) return false;
    }
    TyData d = t.data_of(e.ty);
    switch (d.kind()) {
      case TyKind::Named: {
        GoPackId p = pack_of(d.as<TyData::Named>());
        std::string ty_name(d.as<TyData::Named>().name);
        if (auto m = lookup_pack_method(cx, p, ty_name, name)) {
          found = method_member(p, ty_name, name, m->ptr, t.mk_ty(TyData::Func{m->sign}));
          return true;
        }
        return false;
      }
      case TyKind::Inst: {
        const TyData::Inst in = d.as<TyData::Inst>();
        auto nb = named_base(t, in);
        if (!nb) return false;
        GoPackId p = pack_of(*nb);
        std::string ty_name(nb->name);
        auto m = lookup_pack_method(cx, p, ty_name, name);
        if (!m) return false;
        TyId fn = t.mk_ty(TyData::Func{m->sign});
        std::optional<TyId> inst = instantiate_inst(cx, fn, in.args);
        found =
            method_member(p, ty_name, name, m->ptr, inst ? *inst : mk_err(t, kCantInstantiateMsg));
        return true;
      }
      case TyKind::Struct:
        for (FieldId f : t.field_list(d.as<TyData::Struct>().fields)) {
          const Field fr = t.field(f);
          if (t.str(fr.name) == name) {
            found = TyMember{OwnedDeclRef::Field{owner_of(cx, e), std::string(name)}, fr.ty};
            return true;
          }
        }
        return false;
      case TyKind::Intfc:
        for (MethodId m : t.method_list(d.as<TyData::Intfc>().methods)) {
          const Method mr = t.method(m);
          if (t.str(mr.name) == name) {
            found = TyMember{OwnedDeclRef::Method{owner_of(cx, e), std::string(name), false},
                             t.mk_ty(TyData::Func{mr.sign})};
            return true;
          }
        }
        return false;
      default:
        return false;
    }
  });
  return found;
}

std::vector<TyMember> collect_members(TyCtx& cx, TyId ty) {
  TyTable& t = cx.table;
  std::vector<TyMember> out;
  auto append = [&out](std::vector<TyMember> more) {
    for (TyMember& m : more) out.push_back(std::move(m));
  };
  member_walk(cx, ty, [&](const Entry& e) {
    TyData d = t.data_of(e.ty);
    switch (d.kind()) {
      case TyKind::Named: {
        const TyData::Named n = d.as<TyData::Named>();
        append(methods_of_named(cx, pack_of(n), n.name));
        break;
      }
      case TyKind::Struct: {
        auto ids = t.field_list(d.as<TyData::Struct>().fields);
        std::vector<FieldId> fids(ids.begin(), ids.end());
        for (FieldId f : fids) {
          const Field fr = t.field(f);
          out.push_back(
              TyMember{OwnedDeclRef::Field{owner_of(cx, e), std::string(t.str(fr.name))}, fr.ty});
        }
        break;
      }
      case TyKind::Intfc: {
        auto ids = t.method_list(d.as<TyData::Intfc>().methods);
        std::vector<MethodId> mids(ids.begin(), ids.end());
        for (MethodId m : mids) {
          const Method mr = t.method(m);
          std::string mname(t.str(mr.name));
          out.push_back(TyMember{OwnedDeclRef::Method{owner_of(cx, e), std::move(mname), false},
                                 t.mk_ty(TyData::Func{mr.sign})});
        }
        break;
      }
      case TyKind::Inst: {
        const TyData::Inst in = d.as<TyData::Inst>();
        auto nb = named_base(t, in);
        if (!nb) break;
        for (TyMember& m : methods_of_named(cx, pack_of(*nb), nb->name)) {
          if (auto r = instantiate_inst(cx, m.ty, in.args)) {
            m.ty = *r;
            out.push_back(std::move(m));
          }
        }
        break;
      }
      case TyKind::Pack: {
        std::string path(d.as<TyData::Pack>().path);
        append(pack_members(cx, GoPackId{path, GoPackKind::Prod}));
        const GoPackId& cur = cx.pack_id();
        if (cur.path == path && cur.kind == GoPackKind::TestPack)
          append(pack_members(cx, GoPackId{path, GoPackKind::Test}));
        break;
      }
      default:
        break;
    }
    return false;
  });
  return out;
}

std::vector<TyMember> method_set_of(TyCtx& cx, TyId ty) {
  std::vector<TyMember> ms = collect_members(cx, ty);
  std::erase_if(ms, [](const TyMember& m) { return !m.is_method(); });
  std::stable_sort(ms.begin(), ms.end(),
                   [](const TyMember& a, const TyMember& b) { return a.name() < b.name(); });
  auto last = std::unique(ms.begin(), ms.end(), [](const TyMember& a, const TyMember& b) {
    return a.name() == b.name();
  });
  ms.erase(last, ms.end());
  return ms;
}

absl::flat_hash_map<std::string, TyId> method_tys_by_name(const std::vector<TyMember>& members) {
  absl::flat_hash_map<std::string, TyId> out;
  for (const TyMember& m : members) {
    if (!m.is_method()) continue;
    out.emplace(std::string(m.name()), m.ty);
  }
  return out;
}

}  // namespace qelvish::go_ty
