#include "go/ty/rel/members.hpp"
#include "go/ty/rel/method_tys.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "go/ty/rel/alias.hpp"
#include "go/ty/rel/generic.hpp"
#include "go/ty/rel/rel_util.hpp"
#include "go/ty/rel/underlying.hpp"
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
        // The instantiated body is still the generic type's declaration: its fields belong to
        // the Named or Local base, as those of a plain named type do.
        const TyData::Inst in = d.as<TyData::Inst>();
        const TyId base = strip_cnst(t, in.base);
        const TyData bd = t.data_of(base);
        std::optional<TyId> owner;
        if (bd.is<TyData::Named>() || bd.is<TyData::Local>()) owner = base;
        if (auto r = instantiate_inst(cx, in.base, in.args)) queue.push_back({*r, owner});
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

namespace {

// The walk's entry of the struct a type stands for. The walk reaches it before any embedded
// one: only a struct queues embedded types.
std::optional<Entry> own_struct_entry(TyCtx& cx, TyId ty) {
  std::optional<Entry> out;
  member_walk(cx, ty, [&](const Entry& e) {
    if (!cx.table.data_of(e.ty).is<TyData::Struct>()) return false;
    out = e;
    return true;
  });
  return out;
}

}  // namespace

std::optional<OwnedTyTarget> struct_fields_owner(TyCtx& cx, TyId ty) {
  if (auto e = own_struct_entry(cx, ty)) return owner_of(cx, *e);
  return std::nullopt;
}

std::vector<TyMember> struct_lit_fields(TyCtx& cx, TyId ty) {
  std::vector<TyMember> out;
  auto e = own_struct_entry(cx, ty);
  if (!e) return out;
  TyTable& t = cx.table;
  const OwnedTyTarget owner = owner_of(cx, *e);
  auto ids = t.field_list(t.data_of(e->ty).as<TyData::Struct>().fields);
  const std::vector<FieldId> fids(ids.begin(), ids.end());
  for (FieldId f : fids) {
    const Field fr = t.field(f);
    out.push_back(TyMember{OwnedDeclRef::Field{owner, std::string(t.str(fr.name))}, fr.ty});
  }
  return out;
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

namespace {

// Methods sorted by name (bytes), the first of each name kept.
std::vector<TyMember> sorted_unique_methods(std::vector<TyMember> ms) {
  std::erase_if(ms, [](const TyMember& m) { return !m.is_method(); });
  std::stable_sort(ms.begin(), ms.end(),
                   [](const TyMember& a, const TyMember& b) { return a.name() < b.name(); });
  auto last = std::unique(ms.begin(), ms.end(), [](const TyMember& a, const TyMember& b) {
    return a.name() == b.name();
  });
  ms.erase(last, ms.end());
  return ms;
}

// The methods of an interface type (its own and its embedded interfaces').
std::vector<TyMember> intfc_methods(TyCtx& cx, TyId intfc) {
  return sorted_unique_methods(collect_members(cx, intfc));
}

// The methods declared on a named type or an instance of one; none for other types.
std::optional<std::vector<TyMember>> declared_methods(TyCtx& cx, TyId ty) {
  TyTable& t = cx.table;
  const TyData d = t.data_of(ty);
  if (const auto* n = d.get_if<TyData::Named>()) return methods_of_named(cx, pack_of(*n), n->name);
  if (const auto* in = d.get_if<TyData::Inst>()) {
    auto nb = named_base(t, *in);
    if (!nb) return std::nullopt;
    const TyList args = in->args;
    std::vector<TyMember> out;
    for (TyMember& m : methods_of_named(cx, pack_of(*nb), nb->name)) {
      if (auto r = instantiate_inst(cx, m.ty, args)) {
        m.ty = *r;
        out.push_back(std::move(m));
      }
    }
    return out;
  }
  return std::nullopt;
}

// Levels of embedding followed before a method set is taken as complete.
constexpr int kMaxEmbedDepth = 64;

}  // namespace

std::vector<TyMember> method_set_of(TyCtx& cx, TyId ty) {
  TyTable& t = cx.table;
  TyId start = expand_aliases_fresh(cx, strip_cnst(t, ty));
  bool ptr = false;
  if (const TyData d = t.data_of(start); d.is<TyData::Ptr>()) {
    ptr = true;
    start = expand_aliases_fresh(cx, d.as<TyData::Ptr>().elem);
  }
  // An interface (or a type parameter, whose underlying type is its constraint) has the
  // methods of the interface; a pointer to one has none.
  const TyId under = strip_cnst(t, underlying_ty(cx, start));
  if (t.data_of(under).is<TyData::Intfc>()) {
    if (ptr) return {};
    // From the type itself, so that a named interface owns its methods.
    return intfc_methods(cx, start);
  }

  // The embedding levels, shallowest first: a name found at one level hides the same name
  // deeper down; two methods of one name at one level, or a method and a field, collide and
  // leave no method of that name. A method with a pointer receiver belongs to the set only where
  // its receiver was reached through a pointer (the set of *T, or an embedded *E).
  struct Entry {
    TyId ty;
    bool indirect = false;
    bool multiples = false;
  };
  std::vector<Entry> current{Entry{start, ptr, false}};
  absl::flat_hash_set<TyId> seen;
  // name -> the method of that name, or none once a field or a collision took the name.
  absl::flat_hash_map<std::string, std::optional<TyMember>> base;
  std::size_t walked = 0;
  for (int depth = 0; !current.empty() && depth < kMaxEmbedDepth; ++depth) {
    absl::flat_hash_map<std::string, std::optional<TyMember>> level;
    absl::flat_hash_set<std::string> fields;
    std::vector<Entry> next;
    auto add = [&](TyMember m, bool indirect, bool multiples, bool ptr_recv) {
      const std::string name(m.name());
      auto it = level.find(name);
      if (!multiples && it == level.end()) {
        if (indirect || !ptr_recv) level.emplace(name, std::move(m));
        return;
      }
      level.insert_or_assign(name, std::nullopt);
    };
    for (const Entry& e : current) {
      if (++walked > kMaxWalkEntries) break;
      const TyId et = expand_aliases_fresh(cx, strip_cnst(t, e.ty));
      if (auto ms = declared_methods(cx, et)) {
        if (!seen.insert(et).second) continue;
        for (TyMember& m : *ms) {
          const auto* md = m.decl.get_if<OwnedDeclRef::Method>();
          const bool ptr_recv = md && md->ptr;
          add(std::move(m), e.indirect, e.multiples, ptr_recv);
        }
      }
      const TyId u = strip_cnst(t, underlying_ty(cx, et));
      const TyData ud = t.data_of(u);
      if (const auto* st = ud.get_if<TyData::Struct>()) {
        const auto ids = t.field_list(st->fields);
        const std::vector<FieldId> fids(ids.begin(), ids.end());
        for (FieldId f : fids) {
          const Field fr = t.field(f);
          fields.emplace(t.str(fr.name));
          if (!fr.embedded) continue;
          TyId ft = expand_aliases_fresh(cx, fr.ty);
          bool is_ptr = false;
          if (const TyData fd = t.data_of(ft); fd.is<TyData::Ptr>()) {
            is_ptr = true;
            ft = fd.as<TyData::Ptr>().elem;
          }
          next.push_back(Entry{ft, e.indirect || is_ptr, e.multiples});
        }
      } else if (ud.is<TyData::Intfc>()) {
        // From the embedded type itself: a named interface owns its methods, and an unexported
        // one keeps the package it was declared in.
        for (TyMember& m : intfc_methods(cx, et)) add(std::move(m), true, e.multiples, false);
      }
    }
    for (auto& [name, m] : level) {
      if (base.contains(name)) continue;
      if (fields.contains(name)) m.reset();
      base.emplace(name, std::move(m));
    }
    for (const std::string& f : fields) base.try_emplace(f, std::nullopt);
    // A type embedded more than once at one level: its members collide with themselves.
    std::vector<Entry> merged;
    for (Entry& n : next) {
      auto it =
          std::find_if(merged.begin(), merged.end(), [&](const Entry& m) { return m.ty == n.ty; });
      if (it == merged.end()) {
        merged.push_back(n);
      } else {
        it->multiples = true;
        it->indirect = it->indirect || n.indirect;
      }
    }
    current = std::move(merged);
  }
  std::vector<TyMember> out;
  for (auto& [name, m] : base)
    if (m) out.push_back(std::move(*m));
  std::sort(out.begin(), out.end(),
            [](const TyMember& a, const TyMember& b) { return a.name() < b.name(); });
  return out;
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
