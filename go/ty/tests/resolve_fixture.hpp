#pragma once
// Fixtures of the resolver tests: small packages made from source texts, a stub provider with
// the universe and hand-made packages, identifier lookup by text and occurrence, and a compact
// text of what an identifier was recorded with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "go/lang/module/go_pack.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/resolve.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/tests/fixtures.hpp"

namespace qelvish::go_ty::testing {

struct StubSpec {
  std::string name;
  std::string path;
  GoPackKind kind = GoPackKind::Prod;
  std::vector<std::string> tys, aliases, vars, funcs;
};

inline std::shared_ptr<const Stub> make_stub(const StubSpec& s) {
  StubBuilder b(s.name, GoPackId{s.path, s.kind});
  TyTable& t = b.table_mut();
  Mk m{t};
  const TyId int_ty = m.int_();
  for (const auto& n : s.tys)
    b.insert_ty(n, t.intern_generic(GenericDecl{t.intern_params({}), int_ty}));
  for (const auto& n : s.aliases) b.add_alias(n, int_ty);
  for (const auto& n : s.vars) b.insert_var_const(n, int_ty, false);
  for (const auto& n : s.funcs) b.insert_func(n, m.sign({}, {}));
  return freeze(std::move(b));
}

// The universe plus the given packages.
inline std::shared_ptr<MapProvider> provider(const std::vector<StubSpec>& specs = {}) {
  auto p = std::make_shared<MapProvider>();
  p->add(build_universe());
  for (const auto& s : specs) p->add(make_stub(s));
  return p;
}

struct SrcFile {
  std::string name;  // file name below file:///p/
  std::string text;
};

// With `build`, files are built or left out as that configuration says; `lang` is the module's
// `go` line.
inline go_lang::GoPack make_pack(GoPackId id, std::string name, const std::vector<SrcFile>& files,
                                 go_lang::GoVersion lang = {},
                                 const go_lang::BuildCtx* build = nullptr) {
  std::vector<go_lang::GoFile> fs;
  for (const auto& f : files)
    fs.push_back(go_lang::GoFile::make(url::Url::parse_own("file:///p/" + f.name),
                                       core::make_shared_str(std::string(f.text)), build));
  return go_lang::GoPack::make(std::move(id), std::move(name), std::move(fs), lang);
}

inline std::optional<core::RawRef> tree_root(const core::SharedTree& t) {
  return core::RawRef::root_of(*t);
}
inline std::optional<core::StNode> tree_root(const core::StModel& t) {
  return t.root();
}

template <typename L>
typename L::Ref file_root(const ResolveResult<L>& res, std::string_view file) {
  const auto& files = res.pack->files();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].url().as_str().ends_with("/" + std::string(file))) return *tree_root(res.trees[i]);
  ADD_FAILURE() << "no file " << file;
  return *tree_root(res.trees[0]);
}

// The n-th (1-based) Id token with this text below a root, in source order. "x" is "x#1".
template <typename N>
std::optional<N> find_id_in(const N& root, std::string_view sel) {
  std::string_view text = sel;
  int nth = 1;
  if (auto h = sel.find('#'); h != std::string_view::npos) {
    text = sel.substr(0, h);
    nth = std::stoi(std::string(sel.substr(h + 1)));
  }
  core::Descendants<N> d(root);
  while (auto n = d.next()) {
    if (!n->kind().is_token_of(go_lang::raw(go_lang::GoTokenKind::Id))) continue;
    if (n->text_string() != text) continue;
    if (--nth == 0) return n;
  }
  return std::nullopt;
}

// The nearest ancestor of a node (itself included) of a kind.
template <typename N>
std::optional<N> ancestor(std::optional<N> n, go_lang::GoNodeKind k) {
  for (; n; n = n->parent())
    if (n->kind().is_composite(go_lang::raw(k))) return n;
  return std::nullopt;
}

// The n-th (1-based) Id token with this text in the file, in source order. "x" is "x#1".
template <typename L>
std::optional<typename L::Ref> find_id(const ResolveResult<L>& res, std::string_view file,
                                       std::string_view sel) {
  return find_id_in(file_root(res, file), sel);
}

// "line:col" (1-based) of a node of one of the result's trees, found by URL and id.
template <typename L>
std::string pos_of(const ResolveResult<L>& res, const url::Url& url, core::NodeId id) {
  const auto& files = res.pack->files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!(files[i].url() == url)) continue;
    auto n = L::node(res.trees[i], id);
    const std::string text(std::string_view(*files[i].text()));
    const std::uint32_t off = n.offset();
    int line = 1, col = 1;
    for (std::uint32_t k = 0; k < off && k < text.size(); ++k) {
      if (text[k] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return std::to_string(line) + ":" + std::to_string(col);
  }
  return "?";
}

template <typename L>
std::string ty_target_text(const ResolveResult<L>& res, const TyTarget& t) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TyTarget::QName>)
          return std::string(v.pid.path) + "." + std::string(v.name);
        else if constexpr (std::is_same_v<V, TyTarget::QNameTyVar>)
          return std::string(v.pid.path) + "." + std::string(v.decl_name) + "[" +
                 std::string(v.name) + "]";
        else if constexpr (std::is_same_v<V, TyTarget::Anon>)
          return "anon";
        else
          return "@" + pos_of(res, v.url, v.id);
      },
      t.v);
}

// A compact text of a reference: "var x@3:2", "pack fmt", "func fmt.Println", "type p.T",
// "type T p.List[E]", "label L@4:1", "blank".
template <typename L>
std::string ref_text(const ResolveResult<L>& res, const RefTarget& r) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RefTarget::Var>) {
          return std::visit(
              [&](const auto& t) -> std::string {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, VarTarget::Pack>)
                  return "pack " + std::string(t.path);
                else if constexpr (std::is_same_v<T, VarTarget::QName>)
                  return "var " + std::string(t.pid.path) + "." + std::string(t.name);
                else if constexpr (std::is_same_v<T, VarTarget::Local>)
                  return "var " + std::string(v.name) + "@" + pos_of(res, t.url, t.id);
                else
                  return "blank";
              },
              v.target.v);
        } else if constexpr (std::is_same_v<V, RefTarget::Func>) {
          return "func " + std::string(v.pid.path) + "." + std::string(v.name) +
                 (v.pid.kind == GoPackKind::Test ? " (test)" : "");
        } else if constexpr (std::is_same_v<V, RefTarget::Ty> ||
                             std::is_same_v<V, RefTarget::TyAlias>) {
          const std::string kw = std::is_same_v<V, RefTarget::Ty> ? "type " : "alias ";
          const std::string t = ty_target_text(res, v.target);
          if (t.starts_with("@")) return kw + std::string(v.name) + t;
          if (v.target.tag() == 1) return kw + std::string(v.name) + " " + t;
          return kw + t;
        } else if constexpr (std::is_same_v<V, RefTarget::Label>) {
          return "label " + std::string(v.name) + "@" + pos_of(res, v.url, v.id);
        } else if constexpr (std::is_same_v<V, RefTarget::Field>) {
          return "field " + std::string(v.name);
        } else {
          return "method " + std::string(v.name);
        }
      },
      r.v);
}

// What an identifier token was recorded with: its reference text, "unresolved", or "-" (no
// record); a type-switch clause adds " case@line:col".
template <typename L>
std::string recorded_at(const ResolveResult<L>& res, const typename L::Ref& id) {
  std::string out;
  if (auto d = res.decl_ref_of_node(id))
    out = ref_text(res, *d);
  else if (res.is_unresolved(id))
    out = "unresolved";
  else
    out = "-";
  if (auto c = res.ts_case_of_node(id)) out += " case@" + pos_of(res, tree_url(id), *c);
  return out;
}

// The same for the n-th identifier with a text in a file ("x#2").
template <typename L>
std::string recorded(const ResolveResult<L>& res, std::string_view file, std::string_view sel) {
  auto id = find_id(res, file, sel);
  if (!id) return "no such id " + std::string(sel);
  return recorded_at(res, *id);
}

}  // namespace qelvish::go_ty::testing
