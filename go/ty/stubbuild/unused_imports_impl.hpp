#pragma once
// Definitions of the unused-import search (unused_imports.hpp); included by the instantiation
// files only.

#include <string>
#include <string_view>
#include <vector>

#include "go/lang/ast/access.hpp"
#include "go/ty/stubbuild/syntax.hpp"
#include "go/ty/stubbuild/unused_imports.hpp"

namespace qelvish::go_ty {

namespace stubbuild_detail {

// Whether `r` is one of the top-level names (type, alias, var/const, function) of `stub` that a
// dot import of it declares.
inline bool is_dot_candidate(const RefTarget& r, const PackStub& stub) {
  const GoPackId& pid = stub.pack_id();
  auto same_pack = [&](const PackIdView& p) { return p.path == pid.path && p.kind == pid.kind; };
  if (const auto* t = r.get_if<RefTarget::Ty>()) {
    const auto* q = std::get_if<TyTarget::QName>(&t->target.v);
    return q && same_pack(q->pid) && q->name == t->name && stub.lookup_ty(t->name);
  }
  if (const auto* a = r.get_if<RefTarget::TyAlias>()) {
    const auto* q = std::get_if<TyTarget::QName>(&a->target.v);
    return q && same_pack(q->pid) && q->name == a->name && stub.lookup_alias(a->name);
  }
  if (const auto* v = r.get_if<RefTarget::Var>()) {
    const auto* q = std::get_if<VarTarget::QName>(&v->target.v);
    return q && same_pack(q->pid) && q->name == v->name && stub.lookup_var_const(v->name);
  }
  if (const auto* f = r.get_if<RefTarget::Func>())
    return same_pack(f->pid) && stub.lookup_func(f->name);
  return false;
}

}  // namespace stubbuild_detail

template <typename L, typename C>
std::vector<typename L::Node> unused_import_specs(TyChecker<L, C>& cx,
                                                  const go_lang::BasicGoFile<L>& file) {
  using namespace stubbuild_detail;
  using Ref = typename L::Ref;
  using Node = typename L::Node;
  // A file whose function bodies were skipped shows none of the uses inside them: no import of
  // it can be judged unused.
  if (file.bodies_skipped()) return {};
  const Node root_node = file.ast();
  const Ref root = L::ref(root_node);

  struct Spec {
    Ref node;
    std::optional<std::string> path;
    std::optional<std::string> name;  // the written name
    bool dot = false;
    std::shared_ptr<const Stub> stub;
    // For a dot import of the package under test into its external test package: the stub of
    // the in-package tests, whose exported names the import brings in too.
    std::shared_ptr<const Stub> test_stub;
  };
  std::vector<Spec> specs;
  go_lang::ImportSpecs<Ref> it(root);
  while (auto s = go_lang::import_specs_next(it)) {
    Spec sp{s->node(), s->path(), s->name(), child_tok(s->node(), GoTokenKind::Dot).has_value(),
            nullptr,   nullptr};
    if (sp.path) sp.stub = cx.provider.get_stub(GoPackId{*sp.path, GoPackKind::Prod});
    const GoPackId& own = cx.pack_id();
    if (sp.path && sp.dot && own.kind == GoPackKind::TestPack && own.path == *sp.path)
      sp.test_stub = cx.provider.get_stub(GoPackId{*sp.path, GoPackKind::Test});
    specs.push_back(std::move(sp));
  }
  if (specs.empty()) return {};

  // Uses inside function bodies count: every body of the file is resolved before comparing.
  for (std::optional<Ref> d = root.first_child(); d; d = d->next_sibling())
    if (is(*d, GoNodeKind::FnDecl)) cx.resolve_decl_once(*d);

  // The identifier tokens of the file with what they resolve to.
  struct Use {
    Ref tok;
    bool plain;  // the token of an IdExpr
  };
  std::vector<Use> ids;
  bool unresolved_plain = false;
  for (const Ref& n : root.descendants()) {
    if (!is_tok(n, GoTokenKind::Id)) continue;
    auto p = n.parent();
    const bool plain = p && is(*p, GoNodeKind::IdExpr);
    if (cx.resolution.interned_ref_of_node(n))
      ids.push_back(Use{n, plain});
    else if (plain && cx.resolution.is_unresolved(n))
      unresolved_plain = true;
  }

  // A package we know nothing of may declare the file's unresolved names: judge nothing then.
  for (const Spec& s : specs)
    if (s.path && !s.stub) {
      if (unresolved_plain) return {};
      break;
    }

  // The imported package names the file's identifiers resolve to: (import spec, name, path);
  // the texts are views into the resolution's interner.
  const url::Url& url = file.url();
  struct PackUse {
    core::NodeId spec;
    std::string_view name, path;
  };
  std::vector<PackUse> pack_uses;
  for (const Use& u : ids) {
    auto r = cx.resolution.decl_ref_of_node(u.tok);
    const auto* v = r ? r->template get_if<RefTarget::Var>() : nullptr;
    if (!v) continue;
    const auto* pk = std::get_if<VarTarget::Pack>(&v->target.v);
    if (pk && pk->url == url) pack_uses.push_back(PackUse{pk->id, v->name, pk->path});
  }

  std::vector<Node> out;
  for (const Spec& s : specs) {
    if (!s.path || !s.stub) continue;
    bool used = false;
    if (s.dot) {
      for (const Use& u : ids) {
        if (!u.plain) continue;
        auto r = cx.resolution.decl_ref_of_node(u.tok);
        if (r && (is_dot_candidate(*r, *s.stub) ||
                  (s.test_stub && is_dot_candidate(*r, *s.test_stub)))) {
          used = true;
          break;
        }
      }
    } else {
      const std::string_view name = s.name ? std::string_view(*s.name) : s.stub->pack_name();
      for (const PackUse& p : pack_uses)
        if (p.spec == s.node.id() && p.name == name && p.path == *s.path) {
          used = true;
          break;
        }
    }
    if (!used) out.push_back(L::own(s.node));
  }
  return out;
}

}  // namespace qelvish::go_ty
