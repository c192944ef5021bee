/*
 * Decides which files of a package need reading in a search for references from outside the
 * declaring path. TargetReach holds what is common to the whole search: the target paths and one
 * import memo per receiver package. FileReach asks it about the imports of each file and, for
 * fields and methods, about the foreign types that the package's own declarations mention.
 * DeclWalk collects those mentions from one stub declaration, and leading() then spreads the
 * result backwards through the package. Where an answer is unknown, the code settles on the one
 * that reads more files.
 */
#include "go/proj/find/file_reach.hpp"

#include <deque>
#include <utility>

#include "go/proj/proj.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_proj::find {

namespace {

using go_ty::TyData;
using go_ty::TyId;
using go_ty::TyTable;

// Types nest as deeply as their text; a deeper one counts as leading.
constexpr int kMaxDeclDepth = 512;

// What one package-level declaration's stub records leads to: a receiver's package directly
// (`leads`), and the named types of its own package that it mentions (`own`), which lead there
// when their declarations do.
struct DeclWalk {
  const TyTable& t;
  std::string_view own_path;
  std::function<bool(const GoPackId&)> foreign_leads;
  bool leads = false;
  std::vector<std::string_view> own;
  // Type ids already visited. One walk stays within a single table, so the bare id is enough as a
  // key.
  absl::flat_hash_set<std::uint32_t> seen;

  void tparams(go_ty::RecList l, int depth) {
    for (go_ty::ParamId p : t.param_list(l))
      if (auto c = t.param(p).constraint()) ty(*c, depth + 1);
  }
  void sign(go_ty::SignId id, int depth) {
    const go_ty::Sign& sg = t.sign(id);
    tparams(sg.tparams, depth);
    tys(sg.params, depth);
    tys(sg.results, depth);
  }
  void generic(go_ty::GenericId g, int depth) {
    const go_ty::GenericDecl& d = t.generic(g);
    tparams(d.tparams, depth);
    ty(d.body, depth + 1);
  }
  void tys(go_ty::TyList l, int depth) {
    for (TyId x : t.ty_list(l)) ty(x, depth + 1);
  }
  // Fields and methods of every name count: the package selects its own unexported ones.
  void ty(TyId id, int depth) {
    // Once the declaration leads, the rest is skipped and `own` may stay incomplete. That loses
    // nothing, since leading() starts from this declaration whatever it mentions.
    if (leads) return;
    // Depth 512 is still walked and 513 is not. Giving up has to mean leading, or a reference
    // behind the deep type would be missed.
    if (depth > kMaxDeclDepth) {
      leads = true;
      return;
    }
    if (!seen.insert(id.v).second) return;
    const TyData d = t.data_of(id);
    // A named type is never opened here: one under own_path is only noted by name for leading() to
    // resolve, and any other is judged by its package.
    if (const auto* n = d.get_if<TyData::Named>()) {
      if (n->path == own_path)
        own.push_back(n->name);
      else if (foreign_leads(GoPackId{std::string(n->path), n->kind}))
        leads = true;
    } else if (d.is<TyData::Local>() || d.is<TyData::Err>()) {
      leads = true;
    } else if (const auto* x = d.get_if<TyData::Struct>()) {
      for (go_ty::FieldId f : t.field_list(x->fields)) ty(t.field_of(f).ty, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Intfc>()) {
      tys(x->embedded, depth);
      for (go_ty::MethodId m : t.method_list(x->methods)) sign(t.method(m).sign, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Arr>()) {
      ty(x->elem, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Slice>()) {
      ty(x->elem, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Ptr>()) {
      ty(x->elem, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Func>()) {
      sign(x->sign, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Map>()) {
      ty(x->key, depth + 1);
      ty(x->value, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Chan>()) {
      ty(x->elem, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Inst>()) {
      ty(x->base, depth + 1);
      tys(x->args, depth);
    } else if (const auto* x = d.get_if<TyData::TyConst>()) {
      ty(x->ty, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Cnst>()) {
      ty(x->ty, depth + 1);
    } else if (const auto* x = d.get_if<TyData::Tuple>()) {
      tys(x->elems, depth);
    } else if (const auto* x = d.get_if<TyData::Union>()) {
      tys(x->terms, depth);
    } else if (const auto* x = d.get_if<TyData::Tilde>()) {
      ty(x->ty, depth + 1);
    }
  }
};

}  // namespace

// A single target that cannot be narrowed makes the whole result null, since the files are read
// once for all targets together. A field or method adds both its own path and its receiver's to
// paths_, but only other targets go into plain_.
std::shared_ptr<TargetReach> TargetReach::make(const GoProjSnapshot& s,
                                               std::span<const RefTargetView> targets,
                                               DepsCtx known) {
  std::shared_ptr<TargetReach> r(new TargetReach(s));
  absl::flat_hash_set<GoPackId> members;
  for (const RefTargetView& t : targets) {
    if (is_builtin_target(t)) return nullptr;
    const RefScope sc = ref_scope(t);
    const auto* pl = std::get_if<RefScope::PackLevel>(&sc.v);
    if (!pl) return nullptr;
    r->paths_.emplace(pl->pid.path);
    const go_ty::TyTarget* recv = nullptr;
    if (const auto* f = t.get_if<RefTargetView::Field>())
      recv = &f->ty;
    else if (const auto* m = t.get_if<RefTargetView::Method>())
      recv = &m->recv_ty;
    if (!recv) {
      r->plain_.emplace(pl->pid.path);
      continue;
    }
    const auto* q = std::get_if<go_ty::TyTarget::QName>(&recv->v);
    if (!q) return nullptr;
    r->paths_.emplace(q->pid.path);
    members.insert(pack_id(q->pid));
  }
  // The set has made the receiver packages unique, so two fields of types from one package share
  // one memo. The caller's memo is taken over where it fits, and the others start empty.
  for (const GoPackId& id : members)
    r->members_.push_back(id == known.decl_pack ? std::move(known) : DepsCtx{id, &s, {}, {}});
  return r;
}

bool TargetReach::own_path(const std::string& path) const {
  return paths_.contains(path);
}

bool TargetReach::leads(const GoPackId& id) {
  // The lock covers the whole loop because the import search gets each memo by mutable reference,
  // and several packages may ask at once.
  std::lock_guard lock(mu_);
  for (DepsCtx& cx : members_) {
    if (id.path == cx.decl_pack.path) return true;
    absl::flat_hash_set<GoPackId> path;
    if (depends_on_decl_pack(cx, id, path)) return true;
  }
  return false;
}

std::shared_ptr<FileReach> FileReach::make(std::shared_ptr<TargetReach> targets,
                                           const go_lang::GoPack& pack) {
  if (!targets || targets->own_path(pack.pid().path)) return nullptr;
  return std::shared_ptr<FileReach>(new FileReach(std::move(targets), pack));
}

// An import of a plain target's path or of "C" decides at once; the costlier reach question is
// asked only when there are member targets. import_reach_ is filled without a lock, so one
// FileReach belongs to one thread at a time.
bool FileReach::imports_reach(const go_lang::GoFile& file) {
  for (const std::string& path : file.imports()) {
    if (t_->plain(path) || path == "C") return true;
    if (!t_->has_members()) continue;
    // The entry starts as true and is replaced only if the snapshot has the package, so an unknown
    // path keeps its file in the search.
    auto [it, fresh] = import_reach_.try_emplace(path, true);
    if (fresh) {
      // The external test package sees the test variant of the package it tests.
      const GoPackId prod{path, go_lang::GoPackKind::Prod};
      const bool tested =
          pack_.pid().kind == go_lang::GoPackKind::TestPack && path == pack_.pid().path;
      if (t_->snapshot().packs.get(prod))
        it->second =
            t_->leads(prod) || (tested && t_->leads(GoPackId{path, go_lang::GoPackKind::Test}));
    }
    if (it->second) return true;
  }
  return false;
}

// The flag is set before the work, so an early return is remembered too. When `all` is set `names`
// is empty, so callers must look at `all` first.
const FileReach::Leading& FileReach::leading() {
  if (leading_done_) return leading_;
  leading_done_ = true;
  Leading& out = leading_;
  // The package's declarations: a test variant's stub holds those of its test files, and the
  // others come from the stub of the package itself.
  const ProjStubProvider provider = t_->snapshot().stub_provider();
  // The name views gathered below come from these stubs, so the vector must keep them alive until
  // the names have been copied into the result.
  std::vector<std::shared_ptr<const go_ty::Stub>> stubs{provider.get_stub(pack_.pid())};
  if (pack_.pid().kind == go_lang::GoPackKind::Test)
    stubs.push_back(provider.get_stub(GoPackId{pack_.pid().path, go_lang::GoPackKind::Prod}));
  // Per declaration name, whether it leads there itself and the own named types it mentions.
  struct Node {
    bool leads = false;
    std::vector<std::string_view> own;
  };
  absl::flat_hash_map<std::string_view, Node> nodes;
  for (const auto& stub : stubs) {
    if (!stub) {
      out.all = true;
      return out;
    }
    const TyTable& t = stub->table();
    // Each call walks with a fresh DeclWalk and merges into the node of that name, so a type
    // gathers its body and the signatures of all its methods. The blank name is skipped because
    // nothing can mention it.
    const auto walk = [&](std::string_view name, auto&& fn) {
      if (name.empty() || name == "_") return;
      DeclWalk w{t, pack_.pid().path, [&](const GoPackId& id) { return t_->leads(id); }, false, {},
                 {}};
      fn(w);
      Node& n = nodes[name];
      n.leads |= w.leads;
      n.own.insert(n.own.end(), w.own.begin(), w.own.end());
    };
    for (const go_ty::TyEntry& e : stub->tys())
      walk(e.name, [&](DeclWalk& w) { w.generic(e.decl, 0); });
    for (const go_ty::TyEntry& e : stub->aliases())
      walk(e.name, [&](DeclWalk& w) { w.generic(e.decl, 0); });
    for (const go_ty::VarConstEntry& e : stub->vars_consts())
      walk(e.name, [&](DeclWalk& w) { w.ty(e.ty, 0); });
    for (const go_ty::FuncEntry& e : stub->funcs())
      walk(e.name, [&](DeclWalk& w) { w.sign(e.func.sign, 0); });
    // A method leads its receiver's type wherever its signature leads.
    for (std::string_view ty : stub->method_tys())
      for (const go_ty::StubMethodView& m : stub->methods_of_ty(ty)) {
        walk(ty, [&](DeclWalk& w) { w.sign(m.sign, 0); });
        if (m.recv_name) walk(*m.recv_name, [&](DeclWalk& w) { w.sign(m.sign, 0); });
      }
  }
  // A declaration that mentions a leading one leads too: from each leading name, back along the
  // mentions.
  absl::flat_hash_map<std::string_view, std::vector<std::string_view>> mentioned_by;
  // Say B mentions a foreign leading type, A has a field of type B, and variable v has type A.
  // Only B starts in the queue; mentioned_by gives A for B and then v for A, so the names come out
  // as B, A, v.
  std::deque<std::string_view> work;
  for (const auto& [name, n] : nodes) {
    for (std::string_view o : n.own) mentioned_by[o].push_back(name);
    if (n.leads) work.push_back(name);
  }
  // Seeded with the starting names, so a declaration enters the queue once and types that mention
  // each other do not loop.
  absl::flat_hash_set<std::string_view> done(work.begin(), work.end());
  while (!work.empty()) {
    const std::string_view name = work.front();
    work.pop_front();
    out.names.emplace_back(name);
    if (auto it = mentioned_by.find(name); it != mentioned_by.end())
      for (std::string_view by : it->second)
        if (done.insert(by).second) work.push_back(by);
  }
  return out;
}

}  // namespace qelvish::go_proj::find
