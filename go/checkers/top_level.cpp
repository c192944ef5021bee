/*
 * Walks the children of one file's root for its imports and its init and main functions, then
 * compares the package clause with the package's name. If the build takes the file in, a further
 * step counts declarations over the package's files and reports the repeated ones that stand in
 * this file. Findings gather in a local list and move to the end of the caller's list last, so
 * what the caller already holds stays in place.
 */
#include "go/checkers/top_level.hpp"

#include <absl/container/flat_hash_map.h>

#include "core/core/base/log.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
namespace syn = go_ty::syn;
using core::RawRef;

// A declaration without a signature or parameter list gives false, so broken code does not pass as
// having an empty one. Results are looked for in two shapes: a bare type, as in "func f() int",
// and a second parameter list, as in "func f() (n int)".
bool fn_sign_is_empty(const RawRef& fn) {
  auto sign = syn::child(fn, GoNodeKind::FuncSign);
  if (!sign) return false;
  if (syn::type_child(*sign)) return false;
  if (syn::child(*sign, GoNodeKind::ParamList, 1)) return false;
  auto params = syn::child(*sign, GoNodeKind::ParamList);
  if (!params) return false;
  // The list node stands for the parentheses, so "()" is recognised by having no ParamSpec in it.
  return !syn::child(*params, GoNodeKind::ParamSpec);
}

std::string canonical_recv_ty_name(go_checker::FileTyChecker& cx, std::string_view text) {
  using go_ty::TyData;
  if (cx.stub.lookup_ty(text)) return std::string(text);
  const go_lang::GoPackId pid = cx.pack_id();
  const go_ty::TyId named = cx.table.mk_ty(TyData::Named{pid.path, pid.kind, text});
  const go_ty::TyId ty = go_ty::expand_aliases_fresh(cx, named);
  // Accepts a named type only from this very package, path and kind both; a type of another
  // package falls through to the unchanged text.
  auto own = [&](const TyData& d) -> std::optional<std::string> {
    auto* n = d.get_if<TyData::Named>();
    if (n && n->path == pid.path && n->kind == pid.kind) return std::string(n->name);
    return std::nullopt;
  };
  const TyData d = cx.table.data_of(ty);
  if (auto s = own(d)) return *s;
  // Unwraps one pointer level: an alias that expands to *T gives "T", while one that expands to
  // **T keeps its own text.
  if (auto* p = d.get_if<TyData::Ptr>())
    if (auto s = own(cx.table.data_of(p->elem))) return *s;
  return std::string(text);
}

namespace {

std::string first_id_text(const RawRef& n) {
  auto t = syn::id_token(n);
  return t ? t->text_string() : std::string();
}

bool is_ty_spec(const RawRef& n) {
  return syn::is(n, GoNodeKind::TyDefSpec) || syn::is(n, GoNodeKind::TyAliasSpec);
}

// The receiver's type node of a method declaration.
std::optional<RawRef> recv_ty_node(const RawRef& fn) {
  auto recv = syn::child(fn, GoNodeKind::MethodReceiver);
  if (!recv) return std::nullopt;
  auto spec = syn::child(*recv, GoNodeKind::ParamSpec);
  if (!spec) return std::nullopt;
  return syn::type_child(*spec);
}

void check_imports(const go_checker::FileCheckCtx& ctx, const RawRef& decl,
                   std::vector<Diag>& out) {
  for (auto c = decl.first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, GoNodeKind::ImportSpec)) continue;
    auto spec = go_lang::ImportSpec<RawRef>::cast(*c);
    auto path = spec ? spec->path() : std::nullopt;
    if (!path) {
      out.push_back(Diag::simple("No import path", c->offset(), 0));
      continue;
    }
    // cgo's pseudo-package: cgo makes it from the preamble, it is no package of the project.
    if (*path == "C") continue;
    // One known kind is enough, so a path whose package exists only as Test still counts as found.
    bool found = false;
    for (auto kind :
         {go_lang::GoPackKind::Prod, go_lang::GoPackKind::Test, go_lang::GoPackKind::TestPack})
      if (ctx.snapshot.packs.get(go_lang::GoPackId{*path, kind})) {
        found = true;
        break;
      }
    if (found) continue;
    // An import path may be quoted or written in backquotes, so both literal kinds are tried
    // before falling back to the whole declaration's range.
    auto lit = syn::token(*c, GoTokenKind::StringLit);
    if (!lit) lit = syn::token(*c, GoTokenKind::RawStringLit);
    out.push_back(Diag::simple("Can't find a package with '" + *path + "' path",
                               lit ? lit->range() : decl.range()));
  }
}

void check_dup_decls(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                     const RawRef& root, std::vector<Diag>& out) {
  // Types, variables and plain functions share one table because Go puts them in one package
  // scope: "type A int" and "func A()" clash. Methods are keyed by receiver and name, so T.Close
  // and U.Close do not.
  absl::flat_hash_map<std::string, std::uint32_t> names;
  absl::flat_hash_map<std::pair<std::string, std::string>, std::uint32_t> methods;
  // The exempt names get an entry that stays 0, so two init functions never reach the count of 2
  // that dup asks for.
  auto count = [&](std::string name) {
    auto& n = names[name];
    if (name != "_" && name != "init" && name != "main") ++n;
  };
  auto method_key = [&](const RawRef& fn) -> std::optional<std::pair<std::string, std::string>> {
    auto ty = recv_ty_node(fn);
    if (!ty) return std::nullopt;
    return std::pair(canonical_recv_ty_name(cx, ty->text_string()), first_id_text(fn));
  };
  // Counting covers the whole package, while the reporting loop below reads only this file. With T
  // declared in a.go and in b.go the count is 2, and the check of each file marks its own
  // declaration.
  for (const go_lang::GoFile& f : ctx.pack.files()) {
    if (!ctx.pack.counts(f)) continue;
    const core::RawNode froot = f.ast();
    for (auto d = RawRef(froot).first_child(); d; d = d->next_sibling()) {
      if (syn::is(*d, GoNodeKind::TyDecl)) {
        for (auto s = d->first_child(); s; s = s->next_sibling())
          if (is_ty_spec(*s)) count(first_id_text(*s));
      } else if (syn::is(*d, GoNodeKind::VarDecl)) {
        for (auto s = d->first_child(); s; s = s->next_sibling()) {
          if (!syn::is(*s, GoNodeKind::VarSpec)) continue;
          // One spec can declare several names: "var a, b int" counts a and b, and the comma is
          // passed over.
          if (auto ids = syn::child(*s, GoNodeKind::IdList))
            for (auto t = ids->first_child(); t; t = t->next_sibling())
              if (syn::is_tok(*t, GoTokenKind::Id)) count(t->text_string());
        }
      } else if (syn::is(*d, GoNodeKind::FnDecl)) {
        if (!syn::child(*d, GoNodeKind::MethodReceiver))
          count(first_id_text(*d));
        else if (auto k = method_key(*d))
          ++methods[*k];
      }
    }
  }
  auto dup = [&](const std::string& name) {
    auto it = names.find(name);
    return it != names.end() && it->second >= 2;
  };
  // Kept apart so that name diagnostics come before method diagnostics whatever their order in the
  // source.
  std::vector<Diag> name_diags, method_diags;
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (syn::is(*d, GoNodeKind::TyDecl)) {
      for (auto s = d->first_child(); s; s = s->next_sibling())
        if (is_ty_spec(*s))
          if (auto t = syn::id_token(*s); t && dup(t->text_string()))
            name_diags.push_back(Diag::simple("Duplicate declaration name", t->range()));
    } else if (syn::is(*d, GoNodeKind::VarDecl)) {
      for (auto s = d->first_child(); s; s = s->next_sibling()) {
        if (!syn::is(*s, GoNodeKind::VarSpec)) continue;
        if (auto ids = syn::child(*s, GoNodeKind::IdList))
          for (auto t = ids->first_child(); t; t = t->next_sibling())
            if (syn::is_tok(*t, GoTokenKind::Id) && dup(t->text_string()))
              name_diags.push_back(Diag::simple("Duplicate declaration name", t->range()));
      }
    } else if (syn::is(*d, GoNodeKind::FnDecl)) {
      auto t = syn::id_token(*d);
      if (!syn::child(*d, GoNodeKind::MethodReceiver)) {
        if (t && dup(t->text_string()))
          name_diags.push_back(Diag::simple("Duplicate declaration name", t->range()));
      } else if (auto k = method_key(*d); k && t) {
        auto it = methods.find(*k);
        if (it != methods.end() && it->second >= 2)
          method_diags.push_back(Diag::simple("Duplicate method in " + k->first, t->range()));
      }
    }
  }
  for (auto& d : name_diags) out.push_back(std::move(d));
  for (auto& d : method_diags) out.push_back(std::move(d));
}

}  // namespace

void TopLevelChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker& cx,
                            std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::top_level");
  log::Span span(lg, "top_level_checker");
  std::vector<Diag> diags;
  const core::RawNode root_node = ctx.file.ast();
  const RawRef root(root_node);

  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    if (syn::is(*d, GoNodeKind::ImportDecl)) {
      check_imports(ctx, *d, diags);
    } else if (syn::is(*d, GoNodeKind::FnDecl) && !syn::child(*d, GoNodeKind::MethodReceiver)) {
      // Only plain functions get here; a method named init or main is ordinary in Go.
      const std::string name = first_id_text(*d);
      if (name == "init") {
        // init needs a body as well as an empty signature, so "func init()" without a block is
        // reported; for main only the signature is looked at here.
        if (!(syn::child(*d, GoNodeKind::BlockStmt) && fn_sign_is_empty(*d)))
          diags.push_back(Diag::simple("Invalid init function", d->offset(), 0));
      } else if (name == "main" && ctx.pack.name() == "main" && !fn_sign_is_empty(*d)) {
        diags.push_back(Diag::simple("Invalid main function", d->offset(), 0));
      }
    }
  }

  auto clause = syn::child(root, GoNodeKind::PackDecl);
  if (!clause) {
    diags.push_back(Diag::simple("No package declaration", root.offset(), 0));
  } else {
    auto id = syn::id_token(*clause);
    const std::string name = id ? id->text_string() : std::string();
    // A clause without a name compares as empty text, and the range then falls back to the whole
    // clause.
    if (name != ctx.pack.name())
      diags.push_back(Diag::simple("Unexpected package name (" + ctx.pack.name() + " expected)",
                                   id ? id->range() : clause->range()));
  }

  // A file the build leaves out is never checked together with the others.
  if (ctx.file.in_build()) check_dup_decls(ctx, cx, root, diags);
  for (auto& d : diags) out.push_back(std::move(d));
}

}  // namespace qelvish::go_checkers
