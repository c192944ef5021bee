#include "go/lang_server/lenses/overlays/move_decls.hpp"
#include "go/lang_server/handlers/locs/places.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <nlohmann/json.hpp>

#include "core/lang_server/editor_uris.hpp"
#include "go/code_cmd/file_edits.hpp"
#include "go/code_mods/move_decls.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/chooser/chooser.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using K = ExtRefTarget::Kind;

namespace {

MovableDecl item(std::string label, std::optional<std::string> detail, ExtRefTarget target,
                 const core::RawNode& over) {
  return MovableDecl{std::move(label), std::move(detail), std::move(target),
                     static_cast<std::uint32_t>(over.offset()),
                     static_cast<std::uint32_t>(over.len())};
}

// The declared names of a var or const declaration, in order: the identifiers of the first
// name list of each of its specs.
std::vector<core::RawNode> var_decl_names(const core::RawNode& decl) {
  std::vector<core::RawNode> names;
  for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
    if (!syn::is(*spec, GoNodeKind::VarSpec)) continue;
    auto ids = syn::child(*spec, GoNodeKind::IdList);
    if (!ids) continue;
    for (auto id = ids->first_child(); id; id = id->next_sibling())
      if (syn::is_tok(*id, GoTokenKind::Id)) names.push_back(*id);
  }
  return names;
}

}  // namespace

std::vector<MovableDecl> collect_movable_decls(const core::RawNode& decl,
                                               const go_lang::GoPackId& pid) {
  std::vector<MovableDecl> out;
  if (syn::is(decl, GoNodeKind::TyDecl)) {
    for (auto spec = decl.first_child(); spec; spec = spec->next_sibling()) {
      if (!syn::is(*spec, GoNodeKind::TyDefSpec) && !syn::is(*spec, GoNodeKind::TyAliasSpec))
        continue;
      ExtRefTarget t = go_proj::find::ext_ref_target_from_decl(pid, *spec);
      std::string label = "$(symbol-class) " + t.name;
      out.push_back(item(std::move(label), std::nullopt, std::move(t), *spec));
    }
  } else if (syn::is(decl, GoNodeKind::VarDecl)) {
    const std::vector<core::RawNode> names = var_decl_names(decl);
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
  log::Span span(handlers::handlers_log(), "provide_move_decl_overlays");
  std::optional<go_proj::PackData> data = cx.snap.packs.get(cx.doc.pack.pid());
  if (!data || data->role != go_proj::ModRole::Main) return;
  // A move is checked against the build: a file it leaves out ("_windows.go" on Linux, a
  // `//go:build` constraint that fails) gets no move.
  if (!cx.doc.pack.counts(cx.doc.file)) return;
  for (const MovableDecl& d : file_movable_decls(cx.doc.file.ast(), cx.doc.pack.pid())) {
    if (cx.should_stop()) return;
    // The declaration's place goes along: declarations may share a name (`func init()`).
    lsp::Command cmd = mk_target_cmd("move...", kMoveDecl, cx.doc.url, d.target);
    if (cmd.arguments) cmd.arguments->push_back(lsp::Json(d.start));
    sink.lenses.push_back(
        lsp::CodeLens{handlers::offsets_to_range(sink.lines, d.start, std::size_t(d.start) + d.len),
                      std::move(cmd), std::nullopt});
  }
}

namespace {

// The value of an entry of the main list.
struct MoveDeclChoice {
  enum class Kind : std::uint8_t { ToggleMoveMethods, ChooseItems, Url, ChoosePack };
  Kind kind = Kind::ChooseItems;
  // Url: the file's URL text.
  std::string url;
};

}  // namespace
}  // namespace qelvish::go_ls::lenses::overlays

namespace qelvish::go_ls {

namespace ov = lenses::overlays;

template <>
struct ChooserCodec<ov::MoveDeclChoice> {
  using C = ov::MoveDeclChoice;
  static nlohmann::json encode(const C& c) {
    switch (c.kind) {
      case C::Kind::ToggleMoveMethods:
        return variant_json("ToggleMoveMethods");
      case C::Kind::ChooseItems:
        return variant_json("ChooseItems");
      case C::Kind::ChoosePack:
        return variant_json("ChoosePack");
      case C::Kind::Url:
        return variant_json("Url", c.url);
    }
    return nullptr;
  }
  static std::optional<C> decode(const nlohmann::json& j) {
    std::optional<VariantJson> v = read_variant_json(j);
    if (!v) return std::nullopt;
    if (v->is_unit("ToggleMoveMethods")) return C{C::Kind::ToggleMoveMethods, ""};
    if (v->is_unit("ChooseItems")) return C{C::Kind::ChooseItems, ""};
    if (v->is_unit("ChoosePack")) return C{C::Kind::ChoosePack, ""};
    if (const nlohmann::json* u = v->content_of("Url"); u && u->is_string())
      return C{C::Kind::Url, u->get<std::string>()};
    return std::nullopt;
  }
};

template <>
struct ChooserCodec<ov::TargetPack> {
  static nlohmann::json encode(const ov::TargetPack& t) {
    return nlohmann::json{{"path", t.path}, {"testPack", t.test_pack}};
  }
  static std::optional<ov::TargetPack> decode(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto path = j.find("path");
    auto test = j.find("testPack");
    if (path == j.end() || !path->is_string() || test == j.end() || !test->is_boolean())
      return std::nullopt;
    return ov::TargetPack{path->get<std::string>(), test->get<bool>()};
  }
};

template <>
struct ChooserCodec<go_proj::find::ExtRefTarget> {
  static nlohmann::json encode(const go_proj::find::ExtRefTarget& t) {
    return go_proj::find::ext_ref_target_to_json(t);
  }
  static std::optional<go_proj::find::ExtRefTarget> decode(const nlohmann::json& j) {
    auto t = go_proj::find::ext_ref_target_from_json(j);
    if (!t) return std::nullopt;
    return std::move(*t);
  }
};

}  // namespace qelvish::go_ls

namespace qelvish::go_ls::lenses::overlays {

namespace {

using Choice = MoveDeclChoice;
using go_lang::GoPackKind;
using TargetSet = absl::flat_hash_set<ExtRefTarget>;

std::string count_text(std::size_t n) {
  return std::to_string(n) + " item" + (n == 1 ? "" : "s") + " to move";
}

bool is_own_module(const GoProjSnapshot& snap, const go_lang::GoPackId& pid) {
  std::optional<go_proj::PackData> d = snap.packs.get(pid);
  return d && d->pack && d->role == go_proj::ModRole::Main;
}

// The methods of the type `ty` declared in the document itself, in source order.
std::vector<ExtRefTarget> doc_methods_of(const handlers::DocCtx& doc, const std::string& ty) {
  std::vector<ExtRefTarget> out;
  const go_lang::GoPackId pid = doc.pack.pid();
  for (auto d = doc.file.ast().first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::FnDecl)) continue;
    auto recv = syn::child(*d, GoNodeKind::MethodReceiver);
    if (!recv) continue;
    auto info = go_lang::parse_method_recv(*recv);
    if (!info || info->ty_name.text_string() != ty) continue;
    out.push_back(ExtRefTarget{K::Method, pid, id_text(*d), ty, info->ptr});
  }
  return out;
}

// A variable or constant that is not the first name of its declaration stands for the
// declaration, which moves whole: the target of its movable declaration. Other targets as given.
ExtRefTarget declaration_target(const handlers::DocCtx& doc, const ExtRefTarget& t) {
  if (t.kind != K::Var || t.pid != doc.pack.pid()) return t;
  for (auto d = doc.file.ast().first_child(); d; d = d->next_sibling()) {
    if (!syn::is(*d, GoNodeKind::VarDecl)) continue;
    const std::vector<core::RawNode> names = var_decl_names(*d);
    for (const core::RawNode& n : names)
      if (n.text_string() == t.name)
        return ExtRefTarget{K::Var, t.pid, names.front().text_string(), "", false};
  }
  return t;
}

// The last segment of a file URL's path, percent-decoded.
std::string file_name(const go_lang::GoFile& f) {
  return f.url().last_segment();
}

std::vector<go_lang::GoFile> sorted_candidates(const GoProjSnapshot& snap,
                                               const handlers::DocCtx& doc, const TargetPack& tp) {
  std::vector<go_lang::GoFile> files = move_candidate_files(doc, packs_for_target(snap, tp));
  std::stable_sort(files.begin(), files.end(),
                   [](const go_lang::GoFile& a, const go_lang::GoFile& b) {
                     return file_name(a) < file_name(b);
                   });
  return files;
}

void show_message(const lsp::Client& client, int type, std::string message) {
  client.notify("window/showMessage", lsp::Json{{"message", std::move(message)}, {"type", type}});
}
constexpr int kMsgInfo = 3;

// The selection in the order of the document's declarations (a target listed there twice by
// its last place); targets the document does not list come first.
std::vector<ExtRefTarget> ordered_targets(const TargetSet& sel,
                                          const std::vector<MovableDecl>& decls) {
  absl::flat_hash_map<ExtRefTarget, std::size_t> place;
  for (std::size_t i = 0; i < decls.size(); ++i) place[decls[i].target] = i + 1;
  std::vector<std::pair<std::size_t, ExtRefTarget>> keyed;
  for (const ExtRefTarget& t : sel) {
    auto it = place.find(t);
    keyed.emplace_back(it == place.end() ? 0 : it->second, t);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Unlisted targets among themselves: a fixed order, whatever the set's.
    return go_proj::find::ext_ref_target_to_json(a.second).dump() <
           go_proj::find::ext_ref_target_to_json(b.second).dump();
  });
  std::vector<ExtRefTarget> out;
  out.reserve(keyed.size());
  for (auto& [_, t] : keyed) out.push_back(std::move(t));
  return out;
}

// The editor picked a value the list did not hold.
lsp::LspError not_offered(const std::string& what) {
  return lsp::LspError("move_decl: the editor chose the " + what + ", which was not offered",
                       lsp::ErrorKind::InvalidParams);
}

// Moves the editor to the range of `url` by the route the editor declared (locs::go_to_place).
// A failure is only logged: the edits are in by then.
void navigate_to(const lsp::Client& client, const url::Url& url, const pos_conv::LineIndex& lines,
                 const lsp::Range& range) {
  (void)locs::go_to_place(client, locs::make_place(lang_server::editor_uri(url), lines, range));
}

}  // namespace

std::vector<go_lang::GoPack> packs_for_target(const GoProjSnapshot& snap, const TargetPack& t) {
  std::vector<go_lang::GoPack> out;
  auto take = [&](GoPackKind kind) {
    const go_lang::GoPackId pid{t.path, kind};
    if (!is_own_module(snap, pid)) return;
    out.push_back(*snap.packs.get(pid)->pack);
  };
  if (t.test_pack) {
    take(GoPackKind::TestPack);
  } else {
    take(GoPackKind::Prod);
    take(GoPackKind::Test);
  }
  return out;
}

std::vector<go_lang::GoFile> move_candidate_files(const handlers::DocCtx& doc,
                                                  const std::vector<go_lang::GoPack>& packs) {
  std::vector<go_lang::GoFile> out;
  absl::flat_hash_set<url::Url> seen;
  for (const go_lang::GoPack& p : packs) {
    for (const go_lang::GoFile& f : p.files()) {
      if (f.pack_name() != p.name() || f.url() == doc.file.url()) continue;
      // Code of the build would vanish from it in a file the build leaves out ("_windows.go" on
      // Linux); code that is already outside the build may go to another such file.
      if (!f.in_build() && doc.file.in_build()) continue;
      // The in-package test variant lists the package's own files again.
      if (!seen.insert(f.url()).second) continue;
      out.push_back(f);
    }
  }
  return out;
}

namespace {

// What the move dialogue holds while the user chooses: where to move, what moves.
struct MoveDialogue {
  TargetPack tp;
  bool is_ty = false;
  // A type's dialogue moves its methods along unless the user toggles them off.
  bool with_methods = false;
  std::vector<MovableDecl> decls;     // the document's movable declarations
  std::vector<ExtRefTarget> methods;  // the type's methods in the document
  TargetSet sel;                      // what moves
  // The declaration the command started from, and its place when the command named it.
  ExtRefTarget clicked;
  std::optional<std::uint32_t> at;
};

MoveDialogue start_dialogue(const handlers::DocCtx& doc, const ExtRefTarget& target,
                            std::optional<std::uint32_t> at) {
  const go_lang::GoPackId pid = doc.pack.pid();
  MoveDialogue d;
  d.tp = TargetPack{pid.path, pid.kind == GoPackKind::TestPack};
  d.is_ty = target.kind == K::Ty;
  d.with_methods = d.is_ty;
  d.decls = file_movable_decls(doc.file.ast(), pid);
  if (d.is_ty) d.methods = doc_methods_of(doc, target.name);
  d.clicked = declaration_target(doc, target);
  d.at = at;
  d.sel = {d.clicked};
  if (d.with_methods) d.sel.insert(d.methods.begin(), d.methods.end());
  return d;
}

// The main list: the methods toggle (types only), the selection, the package, then its files.
std::vector<ChooserItem<Choice>> main_list(const MoveDialogue& d, const std::string& count,
                                           const std::vector<go_lang::GoFile>& files) {
  std::vector<ChooserItem<Choice>> items;
  // Each entry is built in place: g++ 12 takes the strings of a moved temporary entry for
  // uninitialised (-Wmaybe-uninitialized).
  auto add = [&items](Choice::Kind kind, std::string url, std::string label,
                      std::optional<std::string> desc) {
    auto& e = std::get<ChooserEntry<Choice>>(items.emplace_back(ChooserEntry<Choice>{}));
    e.value = Choice{kind, std::move(url)};
    e.label = std::move(label);
    e.desc = std::move(desc);
  };
  if (d.is_ty)
    add(Choice::Kind::ToggleMoveMethods, "",
        std::string("$(symbol-method) Move methods: ") + (d.with_methods ? "true" : "false"),
        "Choose to toggle");
  add(Choice::Kind::ChooseItems, "", "$(list-selection) " + count, "Choose to select...");
  add(Choice::Kind::ChoosePack, "",
      "$(package) " + d.tp.path + " " + (d.tp.test_pack ? "(test)" : ""), "Choose to change...");
  items.push_back(ChooserSeparator{"files"});
  for (const go_lang::GoFile& f : files)
    add(Choice::Kind::Url, std::string(f.url().as_str()), "$(file) " + file_name(f), std::nullopt);
  return items;
}

void toggle_methods(MoveDialogue& d) {
  // Only a type's dialogue offers the toggle; from any other it changes nothing.
  if (!d.is_ty) return;
  d.with_methods = !d.with_methods;
  for (const ExtRefTarget& m : d.methods) {
    if (d.with_methods)
      d.sel.insert(m);
    else
      d.sel.erase(m);
  }
}

// The selection, picked from the document's declarations in a multiple choice.
std::expected<void, lsp::LspError> choose_items(Chooser& chooser, MoveDialogue& d) {
  std::vector<ChooserItem<ExtRefTarget>> entries;
  for (const MovableDecl& m : d.decls) {
    ChooserEntry<ExtRefTarget> e{m.target, m.label, m.detail};
    e.picked = d.sel.contains(m.target);
    entries.push_back(std::move(e));
  }
  const std::optional<std::string> title = chooser.title();
  chooser.set_title("Choose Items");
  ChooserPicks<ExtRefTarget> picks = chooser.show_multi(std::move(entries));
  chooser.set_title(title);
  if (!picks) return std::unexpected(std::move(picks.error()));
  if (!*picks) return {};
  // Only the document's declarations were offered.
  for (const ExtRefTarget& t : **picks)
    if (std::none_of(d.decls.begin(), d.decls.end(),
                     [&](const MovableDecl& m) { return m.target == t; }))
      return std::unexpected(not_offered("declaration " + t.name));
  d.sel = TargetSet((*picks)->begin(), (*picks)->end());
  return {};
}

// The target package, picked from the packages of the workspace's own modules.
std::expected<void, lsp::LspError> choose_pack(Chooser& chooser, const GoProjSnapshot& snap,
                                               MoveDialogue& d) {
  std::vector<TargetPack> packs;
  for (const go_lang::GoPack& p : go_proj::find::main_module_packs(snap))
    packs.push_back(TargetPack{p.pid().path, p.pid().kind == GoPackKind::TestPack});
  std::sort(packs.begin(), packs.end());
  packs.erase(std::unique(packs.begin(), packs.end()), packs.end());
  std::vector<ChooserItem<TargetPack>> entries;
  for (const TargetPack& t : packs)
    entries.push_back(ChooserEntry<TargetPack>{
        t, "$(package) " + t.path,
        t.test_pack ? std::optional<std::string>("(test pack)") : std::nullopt});
  ChooserPick<TargetPack> p = chooser.show(std::move(entries));
  if (!p) return std::unexpected(std::move(p.error()));
  if (!*p) return {};
  // Only packages of the workspace's own modules were offered.
  if (!std::binary_search(packs.begin(), packs.end(), **p))
    return std::unexpected(not_offered("package " + (*p)->path));
  d.tp = **p;
  return {};
}

// The dialogue in one chooser until the user picks a file (none when dismissed).
std::expected<std::optional<go_lang::GoFile>, lsp::LspError> run_dialogue(
    Chooser& chooser, const GoProjSnapshot& snap, const handlers::DocCtx& doc, MoveDialogue& d) {
  for (;;) {
    const std::string count = count_text(d.sel.size());
    chooser.set_title("Move (" + count + ")");
    const std::vector<go_lang::GoFile> files = sorted_candidates(snap, doc, d.tp);
    ChooserPick<Choice> pick = chooser.show(main_list(d, count, files));
    if (!pick) return std::unexpected(std::move(pick.error()));
    if (!*pick) return std::nullopt;
    const Choice& c = **pick;
    std::expected<void, lsp::LspError> step;
    switch (c.kind) {
      case Choice::Kind::ToggleMoveMethods:
        toggle_methods(d);
        break;
      case Choice::Kind::ChooseItems:
        step = choose_items(chooser, d);
        break;
      case Choice::Kind::ChoosePack:
        step = choose_pack(chooser, snap, d);
        break;
      case Choice::Kind::Url: {
        // Only an offered file is a target: the editor answers with one of the values it got.
        auto u = url::Url::parse(c.url);
        auto it = u ? std::find_if(files.begin(), files.end(),
                                   [&](const go_lang::GoFile& f) { return f.url() == *u; })
                    : files.end();
        if (it == files.end()) return std::unexpected(not_offered("file " + c.url));
        return *it;
      }
    }
    if (!step) return std::unexpected(std::move(step.error()));
  }
}

// The places of the targets among the document's declarations: a declaration is moved where the
// lens and the dialogue saw it, never looked up by name elsewhere in its package. The declaration
// the command started from moves from the place the command named when it named one (of two
// `func init()`, the one whose lens was clicked); a target the document declares several times
// otherwise moves from each place. A target the document does not declare keeps no place (the
// move refuses it).
std::vector<go_code_mods::DeclSite> decl_sites(const std::vector<ExtRefTarget>& targets,
                                               const std::vector<MovableDecl>& decls,
                                               const MoveDialogue& dialogue) {
  std::vector<go_code_mods::DeclSite> out;
  for (const ExtRefTarget& t : targets) {
    const bool by_place = dialogue.at && t == dialogue.clicked &&
                          std::any_of(decls.begin(), decls.end(), [&](const MovableDecl& d) {
                            return d.target == t && d.start == *dialogue.at;
                          });
    bool placed = false;
    for (const MovableDecl& d : decls)
      if (d.target == t && (!by_place || d.start == *dialogue.at)) {
        out.push_back(go_code_mods::DeclSite{t, d.start});
        placed = true;
      }
    if (!placed)
      out.push_back(go_code_mods::DeclSite{t, std::numeric_limits<std::uint32_t>::max()});
  }
  return out;
}

// Moves the selection to `file` and sends the edits. A move that would not compile is refused
// (-32803) with the reason, which the command's caller shows.
std::expected<go_code_mods::MoveDeclsResult, lsp::LspError> move_and_deliver(
    const lsp::Client& client, const GoProjSnapshot& snap, const handlers::DocCtx& doc,
    const std::vector<go_code_mods::DeclSite>& sites, const go_lang::GoFile& file) {
  auto moved = go_code_mods::move_decls(snap, doc.file.url(), sites, file.url());
  if (!moved) return std::unexpected(lsp::refusal(moved.error().message));
  std::vector<go_lang::StGoPack> copies;
  for (auto& [id, p] : moved->packs) copies.push_back(p);
  std::sort(
      copies.begin(), copies.end(),
      [](const go_lang::StGoPack& a, const go_lang::StGoPack& b) { return a.pid() < b.pid(); });
  go_code_cmd::CodeCmdResult change;
  auto edits = go_code_cmd::collect_file_edits(copies, snap);
  if (!edits) return std::unexpected(lsp::refusal(std::move(edits.error().message)));
  change.edits = std::move(*edits);
  change.url = doc.url;
  auto delivered = deliver_change(client, snap, doc, std::move(change));
  if (!delivered) return std::unexpected(std::move(delivered.error()));
  return std::move(*moved);
}

// Shows the first moved declaration in its new file.
void show_moved(const lsp::Client& client, const go_code_mods::MoveDeclsResult& moved,
                const go_lang::GoFile& file) {
  if (moved.moved_decls.empty()) return;
  const core::StNode first = moved.moved_decls.front().node();
  const std::uint32_t off = first.offset();
  const std::uint32_t len = first.len();
  // The index reads the text: its owner stays alive with it.
  const auto text = moved.target_file.text();
  const pos_conv::LineIndex lines(*text);
  navigate_to(client, file.url(), lines,
              handlers::offsets_to_range(lines, off, std::size_t(off) + len));
}

}  // namespace

CmdAnswer move_decl_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                        const handlers::DocCtx& doc, const go_config::GoLsConfig&,
                        const ExtRefTarget& target, std::optional<std::uint32_t> at) {
  log::Span span(handlers::handlers_log(), "move_decl_cmd");
  lsp::send_telemetry_event(client, {"log.move.decl", std::nullopt});
  if (!is_own_module(snap, doc.pack.pid()))
    return std::unexpected(
        lsp::refusal("move_decl: only declarations of the workspace's own modules can move"));
  if (!doc.pack.counts(doc.file))
    return std::unexpected(
        lsp::refusal("move_decl: " + doc.file.url().last_segment() +
                     " is not part of the build here, so a move out of it can't be checked"));
  MoveDialogue dialogue = start_dialogue(doc, target, at);

  // A chooser the editor could not open ends the command with its error, as every dialogue's.
  auto created = Chooser::create(client);
  if (!created) return std::unexpected(std::move(created.error()));
  std::optional<Chooser> chooser(std::move(*created));
  auto chosen = run_dialogue(*chooser, snap, doc, dialogue);
  // The chooser closes before anything moves.
  chooser.reset();
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) return {};
  if (dialogue.sel.empty()) {
    show_message(client, kMsgInfo, "move_decl: nothing selected to move");
    return {};
  }

  const auto start = std::chrono::steady_clock::now();
  const std::vector<ExtRefTarget> targets = ordered_targets(dialogue.sel, dialogue.decls);
  auto moved =
      move_and_deliver(client, snap, doc, decl_sites(targets, dialogue.decls, dialogue), **chosen);
  if (!moved) return std::unexpected(std::move(moved.error()));
  show_moved(client, *moved, **chosen);
  lsp::send_telemetry_event(
      client, {"feature.move.decl", lsp::Json{{"items", targets.size()},
                                              {"kind", refs_view::target_kind_name(target.kind)},
                                              {"ms", handlers::elapsed_ms(start)}}});
  return {};
}

}  // namespace qelvish::go_ls::lenses::overlays
