/*
 * Lists the top-level declarations of a Go file that can be moved and puts a "move..." lens over
 * each. provide_move_decl_overlays asks file_movable_decls for the whole file, which runs
 * collect_movable_decls on each child of the root and joins the results in source order. Each item
 * carries its label, its target and the text span for the lens, so the lens step needs no further
 * look at the tree.
 */
#include "go/lang_server/handlers/overlays/move_decls.hpp"

#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::handlers::overlays {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

namespace {

MovableDecl item(std::string label, std::optional<std::string> detail, ExtRefTarget target,
                 const core::RawNode& over) {
  // The span is taken from `over`, which need not be the node the target was made from.
  return MovableDecl{std::move(label), std::move(detail), std::move(target),
                     static_cast<std::uint32_t>(over.offset()),
                     static_cast<std::uint32_t>(over.len())};
}

}  // namespace

std::vector<MovableDecl> collect_movable_decls(const core::RawNode& decl,
                                               const go_lang::GoPackId& pid) {
  std::vector<MovableDecl> out;
  if (syn::is(decl, GoNodeKind::TyDecl)) {
    for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
      // One type declaration can group several specs, and each gives its own item; tokens such as
      // parentheses are passed over.
      if (!syn::is(*spec, GoNodeKind::TyDefSpec) && !syn::is(*spec, GoNodeKind::TyAliasSpec))
        continue;
      ExtRefTarget t = go_proj::find::ext_ref_target_from_decl(pid, *spec);
      // Reads t.name before `t` is moved into the item on the next line.
      std::string label = "$(symbol-class) " + t.name;
      out.push_back(item(std::move(label), std::nullopt, std::move(t), *spec));
    }
  } else if (syn::is(decl, GoNodeKind::VarDecl)) {
    // Names from every spec are gathered first, because the declaration moves as one. `var a, b =
    // 1, 2` gives one item labelled "a, b" after the icon, with target and lens on `a`.
    std::vector<core::RawNode> names;
    for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, GoNodeKind::VarSpec)) continue;
      auto ids = syn::child(*spec, GoNodeKind::IdList);
      if (!ids) continue;
      for (auto id = ids->first_child(); id; id = id->next_sibling())
        if (syn::is_tok(*id, GoTokenKind::Id)) names.push_back(*id);
    }
    // A declaration without names, such as `var ()`, gives no item; names.front() below relies on
    // this exit.
    if (names.empty()) return out;
    std::string label = "$(symbol-variable) ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) label += ", ";
      label += names[i].text_string();
    }
    out.push_back(item(std::move(label), std::nullopt,
                       ExtRefTarget{K::Var, pid, names.front().text_string(), "", false},
                       names.front()));
  } else if (syn::is(decl, GoNodeKind::FnDecl)) {
    std::optional<ExtRefTarget> t = go_proj::find::ext_ref_target_from_fn_decl(pid, decl);
    if (!t) return out;
    std::string label =
        (t->kind == K::Method ? "$(symbol-method) " : "$(symbol-function) ") + t->name;
    // Stays an empty string, not none, when the node has neither receiver nor signature.
    std::string detail;
    if (auto recv = syn::child(decl, GoNodeKind::MethodReceiver))
      detail += recv->text_string() + " ";
    if (auto sign = syn::child(decl, GoNodeKind::FuncSign)) detail += sign->text_string();
    out.push_back(item(std::move(label), std::move(detail), std::move(*t), decl));
  }
  return out;
}

std::vector<MovableDecl> file_movable_decls(const core::RawNode& root,
                                            const go_lang::GoPackId& pid) {
  std::vector<MovableDecl> out;
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    std::vector<MovableDecl> items = collect_movable_decls(*d, pid);
    out.insert(out.end(), std::make_move_iterator(items.begin()),
               std::make_move_iterator(items.end()));
  }
  return out;
}

void provide_move_decl_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers_log(), "provide_move_decl_overlays");
  std::optional<go_proj::PackData> data = cx.snap.packs.get(cx.doc.pack.pid());
  // A package missing from the snapshot is treated like one outside the main modules: no lenses.
  if (!data || data->role != go_proj::ModRole::Main) return;
  for (const MovableDecl& d : file_movable_decls(cx.doc.file.ast(), cx.doc.pack.pid())) {
    // Lenses added before a stop remain in the sink.
    if (cx.should_stop()) return;
    sink.lenses.push_back(lsp::CodeLens{
        offsets_to_range(sink.lines, d.start, std::size_t(d.start) + d.len),
        mk_target_cmd("move...", "zorvantic.move.decl", cx.doc.url, d.target), std::nullopt});
  }
}

}  // namespace qelvish::go_ls::handlers::overlays
