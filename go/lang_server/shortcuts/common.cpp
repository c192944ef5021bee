/*
 * Gathers the steps the shortcuts share: reading the tokens at the cursor, turning a declaration
 * into a target, and wrapping one editor operation as the answer. A target leaves as JSON when an
 * action is offered and comes back through target_arg when it runs, so found_decl looks it up
 * afresh in the request's snapshot and checks the node's kind before it is used. For lists,
 * decl_items does the same lookup per target, and ty_def_items narrows it to type definitions. No
 * function here keeps state between calls; register_shortcuts alone writes to a longer-lived
 * object, the registry it is given.
 */
#include "go/lang_server/shortcuts/common.hpp"

#include <unicode/unistr.h>
#include <algorithm>

#include "go/lang/ast/access.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/refs/refs.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/query/nodes_at.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::shortcuts {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

bool refactorable(const CmdCtx& ctx) {
  if (!ctx.pack.counts(ctx.file)) return false;
  // The role is stored in the snapshot's package data, so a package without data there counts as
  // not refactorable.
  std::optional<go_proj::PackData> data = ctx.snap.packs.get(ctx.pack.pid());
  return data && data->role == go_proj::ModRole::Main;
}

std::vector<core::RawNode> tokens_at(const CmdCtx& ctx) {
  return ctx.file.ast().tokens_at_offset(ctx.range.start);
}

std::optional<core::RawNode> id_with_parent(const CmdCtx& ctx, GoNodeKind parent) {
  // A cursor between two tokens touches both: in `Area(` with the cursor before the parenthesis,
  // the loop passes over the parenthesis and still finds the name.
  for (core::RawNode& t : tokens_at(ctx)) {
    if (!syn::is_tok(t, GoTokenKind::Id)) continue;
    auto p = t.parent();
    // t is a reference into the loop's own vector, which dies with this return, so the node can be
    // moved out.
    if (p && syn::is(*p, parent)) return std::move(t);
  }
  return std::nullopt;
}

CodeCmdResult one_op(const CmdCtx& ctx, EditorBasedChange op) {
  CodeCmdResult r;
  r.changes.push_back(std::move(op));
  r.url = ctx.file.url();
  return r;
}

CodeCmdResult no_op(const CmdCtx& ctx) {
  return CodeCmdResult{{}, {}, ctx.file.url()};
}

std::optional<ExtRefTarget> ty_def_target_at(const CmdCtx& ctx, bool intfc) {
  auto spec = go_query::find_ty_def_spec_at_offset(ctx.file, ctx.range.start);
  if (!spec) return std::nullopt;
  auto ty = syn::type_child(*spec);
  // Both sides are bools, so one comparison serves both uses: for `type S struct{}` the left side
  // is false, which passes with `intfc` false and gives none with `intfc` true.
  if ((ty && syn::is(*ty, GoNodeKind::IntfcType)) != intfc) return std::nullopt;
  // The last two fields, ty_name and ptr, only matter for methods and stay empty and false here.
  return ExtRefTarget{ExtRefTarget::Kind::Ty, ctx.pack.pid(), name_of(*spec), "", false};
}

std::optional<FoundTarget> found_decl(const CmdCtx& ctx, const nlohmann::json& args,
                                      GoNodeKind kind) {
  // Two failures are kept apart: malformed arguments throw inside target_arg, while a readable
  // target that no longer resolves, or resolves to another kind of node, gives none, which callers
  // can answer with no_op.
  std::optional<FoundTarget> f = go_proj::find::find_ext_ref_target(ctx.snap, target_arg(args));
  if (!f || !syn::is(f->decl.node, kind)) return std::nullopt;
  return f;
}

std::vector<NavItem> ty_def_items(const go_proj::GoProjSnapshot& snap,
                                  const std::vector<ExtRefTarget>& ts, std::string_view icon) {
  return decl_items(
      snap, ts,
      [](const ExtRefTarget&, const FoundTarget& d) {
        return syn::is(d.decl.node, GoNodeKind::TyDefSpec);
      },
      [icon](const ExtRefTarget&, const FoundTarget& d) {
        return std::string(icon) + name_of(d.decl.node);
      });
}

ExtRefTarget target_arg(const nlohmann::json& args) {
  auto t = go_proj::find::ext_ref_target_from_json(args);
  // This call must not return, as the next line dereferences t without another check.
  if (!t) go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
  return std::move(*t);
}

std::string string_arg(const nlohmann::json& args) {
  if (!args.is_string()) go_code_cmd::throw_invalid("raw_code_cmd: failed from_value");
  return args.get<std::string>();
}

std::string name_of(const core::RawNode& n) {
  auto id = syn::id_token(n);
  return id ? id->text_string() : std::string();
}

std::optional<ExtRefTarget> fn_decl_target(const go_lang::GoPackId& pid, const core::RawNode& fn) {
  if (!syn::is(fn, GoNodeKind::FnDecl)) return std::nullopt;
  ExtRefTarget t;
  t.pid = pid;
  t.name = name_of(fn);
  // `func (c Circle) Area()` becomes Method with name Area and ty_name Circle; `func main()` has
  // no receiver and becomes Func with an empty ty_name.
  if (auto recv = syn::child(fn, GoNodeKind::MethodReceiver)) {
    auto info = go_lang::parse_method_recv(*recv);
    // Falling back to Func for an unreadable receiver would point at a different declaration, so
    // there is no target at all.
    if (!info) return std::nullopt;
    t.kind = ExtRefTarget::Kind::Method;
    t.ty_name = info->ty_name.text_string();
    t.ptr = info->ptr;
  } else {
    t.kind = ExtRefTarget::Kind::Func;
  }
  return t;
}

EditorBasedChange nav_chooser_or_title(std::string title, std::vector<NavItem> items,
                                       std::string empty, const core::RawNode& anchor) {
  if (!items.empty()) return mk_nav_chooser_cmd(std::move(title), std::move(items));
  return go_code_cmd::AnnotateLine{std::move(empty), anchor.range().start,
                                   go_code_cmd::AnnotationKind::Info};
}

void sort_targets(std::vector<ExtRefTarget>& ts, std::string ExtRefTarget::*key, bool lower) {
  auto lowered = [](const std::string& s) {
    std::string out;
    // ICU lower-cases whole characters, so "Ä" becomes "ä", which a byte-wise tolower cannot do in
    // UTF-8.
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
  };
  // Each key is computed once and kept beside its target, so comparisons do no conversion. With
  // `lower`, the keys of b, A, B are b, a, b, and the stable sort gives A, b, B; without it, byte
  // order gives A, B, b.
  std::vector<std::pair<std::string, ExtRefTarget>> keyed;
  keyed.reserve(ts.size());
  for (ExtRefTarget& t : ts) {
    // The key has to be copied out before the next line moves the target it belongs to.
    std::string k = lower ? lowered(t.*key) : t.*key;
    keyed.emplace_back(std::move(k), std::move(t));
  }
  // std::string compares bytes as unsigned char through char_traits: UTF-8 byte order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // By now ts holds only moved-from targets; without the clear, the sorted ones would be appended
  // behind them.
  ts.clear();
  for (auto& [k, t] : keyed) ts.push_back(std::move(t));
}

std::vector<NavItem> decl_items(
    const go_proj::GoProjSnapshot& snap, const std::vector<ExtRefTarget>& ts,
    const std::function<bool(const ExtRefTarget&, const FoundTarget&)>& keep,
    const std::function<std::string(const ExtRefTarget&, const FoundTarget&)>& label) {
  std::vector<NavTarget> targets;
  for (const ExtRefTarget& t : ts) {
    std::optional<FoundTarget> f = go_proj::find::find_ext_ref_target(snap, t);
    // `keep` runs before `label` on the same target, so a label function may rely on whatever its
    // filter has checked.
    if (!f || !keep(t, *f)) continue;
    std::optional<core::RawNode> name = refs::get_decl_name_id(*f);
    targets.push_back(NavTarget{label(t, *f), "(" + f->decl.pack.pid().path + ")", std::nullopt,
                                f->decl.file, f->decl.node, name ? *name : f->decl.node});
  }
  return to_nav_items(std::move(targets));
}

bool needs_editor_extension(std::string_view id) {
  // These strings must match what id() returns in each class; a shortcut renamed there but not
  // here would silently answer false.
  static constexpr std::string_view kIds[] = {"shortcut.rename",
                                              "shortcut.impl.intfc",
                                              "shortcut.run.or.debug.main",
                                              "shortcut.run.or.debug.test",
                                              "shortcut.move.decl",
                                              "shortcut.change.sign"};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

bool is_shortcut(std::string_view id) {
  return id.starts_with("shortcut.");
}

void register_shortcuts(go_code_cmd::CodeCmdRegistry& reg, const go_config::GoLsConfig& s) {
  auto add = [&](std::shared_ptr<const go_code_cmd::RawCodeCmd> c) {
    // Since any_module lets shortcuts be asked in dependencies too, one that changes code has to
    // call refactorable itself, as ChangeSign and MoveDecl do.
    reg.register_cmd(std::move(c), /*any_module=*/true);
  };
  if (s.code_action_show_refs) add(show_refs_shortcut());
  if (s.code_action_rename && !s.full_lsp) add(rename_shortcut());
  add(impl_intfc_shortcut());
  if (s.code_action_run_debug) {
    add(run_or_debug_main_shortcut(!s.full_lsp));
    add(run_or_debug_test_shortcut(!s.full_lsp));
  }
  if (s.code_action_navigate) {
    add(move_decl_shortcut());
    add(change_sign_shortcut());
    add(show_ty_intfcs_shortcut());
    add(show_intfc_impls_shortcut());
    add(show_intfc_method_impls_shortcut());
    add(show_method_impl_methods_shortcut());
    add(show_ty_methods_shortcut());
    add(show_pack_imports_shortcut());
  }
}

}  // namespace qelvish::go_ls::shortcuts
