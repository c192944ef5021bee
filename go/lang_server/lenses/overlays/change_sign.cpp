/*
 * Offers a signature change on the function declarations of a file and runs the dialogue behind
 * it. change_sign_cmd reads the declared parameters into a list, then shows it, applies the chosen
 * step to that list and shows it again, until Apply or a dismissal. Through all moves an entry
 * keeps its original position in `declared`, and from these positions the final list is translated
 * into a change of the code. The chooser sends actions to the editor and back as JSON through the
 * codec at the end.
 */
#include "go/lang_server/lenses/overlays/change_sign.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "go/code_cmd/file_edits.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/lexer.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/lang_server/chooser/editor_change.hpp"
#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/overlays/sign_support.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/find/top_level.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_ls::lenses::overlays {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using Kind = ChangeSignAction::Kind;

void provide_change_sign_overlays(const LensCtx& cx, LensSink& sink) {
  log::Span span(handlers::handlers_log(), "provide_change_sign_overlays");
  std::optional<go_proj::PackData> data = cx.snap.packs.get(cx.doc.pack.pid());
  // A package the snapshot has no data for is treated like one outside the main role: no lens.
  if (!data || data->role != go_proj::ModRole::Main) return;
  // A change is checked against the build: a file it leaves out gets none.
  if (!cx.doc.pack.counts(cx.doc.file)) return;
  const find::TopLevelTargets targets =
      find::get_file_top_level_targets(cx.snap, cx.doc.pack, cx.doc.file);
  // In source order, so that the answer does not depend on the map's order.
  std::vector<std::pair<core::RawNode, const ExtRefTarget*>> fns;
  // The pointers refer to keys inside `targets`, so that map has to stay alive and unchanged until
  // the lenses are made.
  for (const auto& [target, node] : targets)
    if (syn::is(node, GoNodeKind::FnDecl)) fns.emplace_back(node, &target);
  std::sort(fns.begin(), fns.end(),
            [](const auto& a, const auto& b) { return a.first.offset() < b.first.offset(); });
  for (const auto& [node, target] : fns)
    sink.add(node, mk_target_cmd("signature...", kChangeSign, cx.doc.url, *target));
}

// Lets the Go parser judge the text by wrapping it as a function type: "a int" becomes `func(a
// int)` and gives the name a and the type int, while "a, b int" has two names in one specification
// and is refused. The result is the parameter or the message to show to the user.
std::variant<NewParam, std::string> parse_new_param(const std::string& text) {
  static const std::string kInvalid = "Invalid parameter declaration";
  core::SharedStr src = core::make_shared_str("func(" + text + ")");
  go_lang::GoAstBuilder b = go_lang::make_go_builder(src);
  {
    // The parser works on the builder `b`, so its block ends before `b` is moved into the tree.
    go_lang::GoParser p(b);
    if (!p.parse_type()) return kInvalid;
  }
  // Text left after the type means that the input closed the parenthesis itself: "a int) x"
  // becomes `func(a int) x)`, which is a whole type up to x with one parenthesis left over.
  if (!b.at_eof()) return kInvalid;
  static const core::UrlRef kUrl = std::make_shared<const url::Url>(url::Url::main_go_test());
  const core::StModel tree(std::move(b).build_raw(kUrl));
  std::optional<core::StNode> root = tree.root();
  std::optional<core::StNode> fn = root ? root->first_child() : std::nullopt;
  if (!fn || !syn::is(*fn, GoNodeKind::FnType)) return kInvalid;
  std::optional<core::StNode> sign = syn::child(*fn, GoNodeKind::FuncSign);
  std::optional<core::StNode> list = sign ? syn::child(*sign, GoNodeKind::ParamList) : std::nullopt;
  std::optional<core::StNode> spec = list ? syn::child(*list, GoNodeKind::ParamSpec) : std::nullopt;
  if (!spec) return kInvalid;
  const std::vector<core::StNode> names = go_code_mods::param_spec_names(*spec);
  if (names.size() != 1) return std::string("There should be exactly one parameter declaration");
  std::optional<core::StNode> ty = syn::type_child(*spec);
  if (!ty) return std::string("No parameter type");
  return NewParam{names[0].text(), ty->text()};
}

// Entries and buttons carry the parameter's index in this very list, so an answer fits only the
// list it was shown with, and the list is built anew for each round. The parameters come first,
// which keeps a parameter's index equal to its place among the items, as the focus needs.
std::vector<ChooserItem<ChangeSignAction>> change_sign_items(const std::vector<ParamEdit>& params) {
  std::vector<ChooserItem<ChangeSignAction>> items;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const ParamEdit& p = params[k];
    ChooserEntry<ChangeSignAction> e{{Kind::ChooseItem, k}, "$(symbol-variable) " + p.name, p.ty};
    // An empty `declared` marks a parameter added in the dialogue. "[DELETE]" can appear only on a
    // declared one, because toggling an added one removes it from the list.
    if (!p.declared)
      e.detail = "[NEW]";
    else if (p.deleted)
      e.detail = "[DELETE]";
    e.buttons = {{{Kind::MoveUp, k}, "arrow-up", std::nullopt, std::nullopt},
                 {{Kind::MoveDown, k}, "arrow-down", std::nullopt, std::nullopt},
                 {{Kind::ToggleItem, k}, "trash", std::nullopt, std::nullopt}};
    items.emplace_back(std::move(e));
  }
  items.emplace_back(ChooserSeparator{});
  items.emplace_back(ChooserEntry<ChangeSignAction>{{Kind::NewParams, 0}, "$(add) New Parameter"});
  items.emplace_back(ChooserSeparator{});
  items.emplace_back(ChooserEntry<ChangeSignAction>{{Kind::Apply, 0}, "$(play) Apply"});
  return items;
}

namespace {

// A step of the dialogue that changed nothing: the user reads why, then gets the list again.
void say_unchanged(const lsp::Client& client, const std::string& why) {
  client.notify("window/showMessage",
                lsp::Json{{"message", "Change signature: " + why}, {"type", 3}});
}

// Whether the parameters are those declared, in their order, none deleted or added.
bool as_declared(const std::vector<ParamEdit>& params, const std::vector<ParamEdit>& declared) {
  // Compares original positions, not names or types. Positions 0, 1 against 1, 0 differ; an added
  // parameter has no position and so matches none; lists of different lengths are unequal. Moves
  // that cancel each other out count as no change.
  return std::equal(params.begin(), params.end(), declared.begin(), declared.end(),
                    [](const ParamEdit& p, const ParamEdit& d) {
                      return p.declared == d.declared && !p.deleted;
                    });
}

// The entries carry the same actions as the buttons of the main list, so both ways end in the same
// switch of change_sign_cmd.
std::vector<ChooserItem<ChangeSignAction>> param_menu(const ParamEdit& p, std::size_t k) {
  std::vector<ChooserItem<ChangeSignAction>> items;
  items.emplace_back(ChooserEntry<ChangeSignAction>{{Kind::MoveUp, k}, "Move Up"});
  items.emplace_back(ChooserEntry<ChangeSignAction>{{Kind::MoveDown, k}, "Move Down"});
  items.emplace_back(
      ChooserEntry<ChangeSignAction>{{Kind::ToggleItem, k}, p.deleted ? "Undelete" : "Delete "});
  return items;
}

// What an editor without an input box is offered as a new parameter: the parameters of the
// functions around the call sites ("name type"), which are in scope there, except names the
// function already has; at most ten, in the order found.
std::vector<std::string> new_param_proposals(const GoProjSnapshot& snap,
                                             const handlers::DocCtx& doc,
                                             const ExtRefTarget& target,
                                             const std::vector<ParamEdit>& params) {
  std::vector<std::string> out;
  const find::RefTarget t = find::to_ref_target(target, snap);
  auto calls = find::find_refs(snap, doc.pack, find::view(t));
  // Proposals are a mere help: if the search fails there are none, and the command goes on.
  if (!calls) return out;
  for (const go_lang::NodeCtx& c : *calls) {
    // Climbs to the nearest function around the reference. Inside a function literal that is the
    // literal, so the parameters of the function outside it are not proposed. A reference outside
    // any function, as in a package-level variable, is skipped.
    std::optional<core::RawNode> fn = c.node.parent();
    while (fn && !syn::is(*fn, GoNodeKind::FnDecl) && !syn::is(*fn, GoNodeKind::FnLitExpr))
      fn = fn->parent();
    if (!fn) continue;
    std::optional<core::RawNode> sign = syn::child(*fn, GoNodeKind::FuncSign);
    std::optional<core::RawNode> list =
        sign ? syn::child(*sign, GoNodeKind::ParamList) : std::nullopt;
    if (!list) continue;
    for (std::optional<core::RawNode> g = list->first_child(); g; g = g->next_sibling()) {
      if (!syn::is(*g, GoNodeKind::ParamSpec)) continue;
      std::optional<core::RawNode> ty = syn::type_child(*g);
      if (!ty) continue;
      for (const core::RawNode& name : go_code_mods::param_spec_names(*g)) {
        const std::string n = name.text_string();
        // A blank name cannot be passed as an argument, and a name used twice would not compile in
        // the signature. The names come from the list as edited so far, in which parameters marked
        // as deleted still count.
        if (n == "_" || std::any_of(params.begin(), params.end(),
                                    [&](const ParamEdit& p) { return p.name == n; }))
          continue;
        std::string prop = n + " " + ty->text_string();
        // Name and type are compared together, so "n int" and "n string" are two proposals. At
        // most one is added per turn, so the test for exactly 10 cannot be jumped over.
        if (std::find(out.begin(), out.end(), prop) == out.end()) out.push_back(std::move(prop));
        if (out.size() == 10) return out;
      }
    }
  }
  return out;
}

// The input dialogue of a new parameter: the parameter, none when cancelled.
std::expected<std::optional<ParamEdit>, lsp::LspError> ask_new_param(
    const lsp::Client& client, std::vector<std::string> proposals) {
  ShowInputParams in{"a int", std::nullopt, "Add a New Parameter", std::nullopt,
                     std::move(proposals)};
  for (;;) {
    auto text = show_input(client, in);
    if (!text)
      return std::unexpected(lsp::LspError(
          "change_sign: show input param failed: " + text.error().message, text.error().code));
    // Three results are kept apart: an error when the input failed, an empty optional when the
    // user cancelled, and a parameter otherwise.
    if (!*text) return std::optional<ParamEdit>();
    auto parsed = parse_new_param(**text);
    if (auto* p = std::get_if<NewParam>(&parsed))
      return std::optional<ParamEdit>(ParamEdit{std::nullopt, p->name, p->ty, false});
    // Rejected text goes back into the input with the reason as its prompt, so the user can
    // correct it instead of typing it again. The loop ends with valid text, a cancel or an error.
    in.value = **text;
    in.prompt = std::get<std::string>(parsed);
  }
}

}  // namespace

CmdAnswer change_sign_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                          const handlers::DocCtx& doc, const go_config::GoLsConfig&,
                          const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "change_sign_cmd");
  lsp::send_telemetry_event(client, {"log.change.sign", std::nullopt});
  // The lens was made from an earlier look at the code, so the target is found again and its kind
  // checked before its parameters are read.
  std::optional<find::FoundTarget> found = find::find_ext_ref_target(snap, target);
  if (!found) return std::unexpected(lsp::refusal("change_sign: can't find target"));
  if (!syn::is(found->decl.node, GoNodeKind::FnDecl))
    return std::unexpected(lsp::refusal("change_sign: the target is no function declaration"));

  // The declared parameters: one per name, in source order.
  std::vector<ParamEdit> params;
  // Counts positions in the declaration, one per name: `a, b int, c string` gives 0, 1 and 2, with
  // a and b sharing the type text. The change later identifies a declared parameter by this
  // number, not by its index in the list.
  std::uint64_t pos = 0;
  std::optional<core::RawNode> sign = syn::child(found->decl.node, GoNodeKind::FuncSign);
  std::optional<core::RawNode> list =
      sign ? syn::child(*sign, GoNodeKind::ParamList) : std::nullopt;
  if (list)
    for (std::optional<core::RawNode> g = list->first_child(); g; g = g->next_sibling()) {
      if (!syn::is(*g, GoNodeKind::ParamSpec)) continue;
      std::optional<core::RawNode> ty = syn::type_child(*g);
      const std::string ty_text = ty ? ty->text_string() : "[no type]";
      const std::vector<core::RawNode> names = go_code_mods::param_spec_names(*g);
      for (const core::RawNode& t : names)
        params.push_back(ParamEdit{pos++, t.text_string(), ty_text, false});
      // A parameter without a name counts for a position but is not listed.
      if (names.empty()) ++pos;
    }

  // Copied before the loop edits `params` in place; as_declared compares against it after the
  // dialogue.
  const std::vector<ParamEdit> declared = params;
  // The message counts from one: index 2 is called parameter 3.
  const auto no_param = [&](std::size_t k) {
    say_unchanged(client, "the list has no parameter " + std::to_string(k + 1));
  };

  std::optional<Chooser> chooser;
  {
    auto made = Chooser::create(client);
    if (!made) return std::unexpected(made.error());
    chooser.emplace(std::move(*made));
  }
  // The index to highlight in the next round. It outlives a round, so each step that shifts the
  // list has to set or clear it.
  std::optional<std::size_t> focus;
  for (;;) {
    chooser->set_title("Change Signature");
    auto pick = chooser->show(change_sign_items(params), focus);
    if (!pick) return std::unexpected(pick.error());
    if (!*pick) return {};  // dismissed: nothing changes
    ChangeSignAction act = **pick;
    // Indices come back from the editor, and decoding checks no upper bound, so they are compared
    // with the current list before each use.
    const auto in_range = [&](std::size_t k) { return k < params.size(); };
    if (act.kind == Kind::ChooseItem) {
      if (!in_range(act.index)) {
        no_param(act.index);
        continue;
      }
      auto sub = chooser->show(param_menu(params[act.index], act.index), std::nullopt);
      if (!sub) return std::unexpected(sub.error());
      // Leaving the submenu leads back to the list and does not end the command. ChooseItem is not
      // one of the submenu's entries and is treated the same way; any other action replaces `act`
      // and is handled below.
      if (!*sub || (*sub)->kind == Kind::ChooseItem) continue;
      act = **sub;
    }
    if (act.kind == Kind::Apply) break;
    switch (act.kind) {
      case Kind::ToggleItem:
        if (!in_range(act.index)) {
          no_param(act.index);
          break;
        }
        // A declared parameter is just marked: it stays visible, can be restored, and the change
        // still needs its position to remove it. An added one exists nowhere but in this list and
        // is erased.
        if (params[act.index].declared) {
          params[act.index].deleted = !params[act.index].deleted;
          focus = act.index;
        } else {
          params.erase(params.begin() + std::ptrdiff_t(act.index));
          // The focus goes to the entry before: after erasing index 2 it is 1. After erasing index
          // 0 it is the new first entry, or none if the list is now empty.
          focus = act.index > 0    ? std::optional<std::size_t>(act.index - 1)
                  : params.empty() ? std::nullopt
                                   : std::optional<std::size_t>(0);
        }
        break;
      case Kind::MoveUp:
      case Kind::MoveDown: {
        const bool up = act.kind == Kind::MoveUp;
        // Cleared first, so that a refused move leaves no focus behind.
        focus.reset();
        if (!in_range(act.index)) {
          no_param(act.index);
          break;
        }
        // With three parameters, moving up from 0 and moving down from 2 are refused. This also
        // keeps the subtraction below from wrapping around at 0.
        if (up ? act.index == 0 : act.index + 1 == params.size()) {
          say_unchanged(client, params[act.index].name + " is already the " +
                                    (up ? "first" : "last") + " parameter");
          break;
        }
        const std::size_t to = up ? act.index - 1 : act.index + 1;
        // Whole entries change places, so each takes its original position along: a(0), b(1)
        // becomes b(1), a(0), and the new order can be read from the numbers.
        std::swap(params[act.index], params[to]);
        focus = to;
        break;
      }
      case Kind::NewParams: {
        // The proposals are worked out for each new parameter from the list as it stands, so one
        // added a moment ago is not proposed again.
        auto added = ask_new_param(client, new_param_proposals(snap, doc, target, params));
        if (!added && !client.editor_caps()->declares("qelvish/show-input")) {
          // Nothing to propose and no input box: the user reads why, the dialogue goes on.
          client.notify("window/showMessage",
                        lsp::Json{{"message",
                                   "Change signature: no parameter to propose (a new "
                                   "one is typed in an input box, which this editor "
                                   "does not declare: qelvish/show-input)"},
                                  {"type", 2}});
          break;
        }
        // An editor that declares the input box and still gives an error has failed, which ends
        // the command.
        if (!added) return std::unexpected(added.error());
        if (!*added) {
          focus.reset();
          break;
        }
        params.push_back(std::move(**added));
        focus = params.size() - 1;
        break;
      }
      default:
        break;
    }
  }
  chooser.reset();  // closes the dialogue before the change
  // Nothing to send: the command ends with the reason, not an empty edit.
  if (as_declared(params, declared))
    return std::unexpected(
        lsp::refusal("Change signature: nothing to change, the parameters are as declared"));
  // Taken after the dialogue, so the reported time leaves out how long the user took to choose.
  const auto t0 = std::chrono::steady_clock::now();

  std::vector<SignParamEntry> entries;
  // A name is given for added parameters alone; a declared one is known by its position. From `a,
  // b int` with b moved to the front, a deleted and `c string` added come: no name, position 1; no
  // name, position 0, deleted; name c. The last one's position is a mere 0, and its name sets it
  // apart.
  for (const ParamEdit& p : params)
    entries.push_back(SignParamEntry{p.declared ? std::nullopt : std::optional(p.name), p.ty,
                                     p.declared.value_or(0), p.deleted});
  auto changed = go_code_mods::change_sign(snap, target, new_param_texts(entries));
  // The change's refusal is the user's information.
  if (!changed) return std::unexpected(lsp::refusal(changed.error().message));
  go_code_cmd::CodeCmdResult r;
  // The edits are collected against the snapshot the change was computed from, so that their
  // offsets fit the same text.
  auto edits = go_code_cmd::collect_file_edits(*changed, snap);
  if (!edits) return std::unexpected(lsp::refusal(std::move(edits.error().message)));
  r.edits = std::move(*edits);
  r.url = doc.url;
  auto sent = deliver_change(client, snap, doc, std::move(r));
  if (!sent) return std::unexpected(std::move(sent.error()));
  lsp::send_telemetry_event(
      client, {"feature.change.sign",
               lsp::Json{{"ms", handlers::elapsed_ms(t0)}, {"pack", changed->size()}}});
  return {};
}

}  // namespace qelvish::go_ls::lenses::overlays

namespace qelvish::go_ls {

using lenses::overlays::ChangeSignAction;

// Kinds that concern one parameter travel with its index, the other two as a bare name. The names
// must match those in decode, so a new kind has to be added in both places.
nlohmann::json ChooserCodec<ChangeSignAction>::encode(const ChangeSignAction& a) {
  switch (a.kind) {
    case ChangeSignAction::Kind::ChooseItem:
      return variant_json("ChooseItem", a.index);
    case ChangeSignAction::Kind::ToggleItem:
      return variant_json("ToggleItem", a.index);
    case ChangeSignAction::Kind::MoveUp:
      return variant_json("MoveUp", a.index);
    case ChangeSignAction::Kind::MoveDown:
      return variant_json("MoveDown", a.index);
    case ChangeSignAction::Kind::NewParams:
      return variant_json("NewParams");
    case ChangeSignAction::Kind::Apply:
      return variant_json("Apply");
  }
  // Reached only for a value that is none of the enumerators; the cases above all return.
  return variant_json("Apply");
}

// Gives nothing for JSON of another shape or an unknown name, and leaves it to the caller to deal
// with that.
std::optional<ChangeSignAction> ChooserCodec<ChangeSignAction>::decode(const nlohmann::json& j) {
  std::optional<VariantJson> v = read_variant_json(j);
  if (!v) return std::nullopt;
  using K = ChangeSignAction::Kind;
  // The index of these two kinds is unused and set to 0, as in change_sign_items.
  if (v->is_unit("NewParams")) return ChangeSignAction{K::NewParams, 0};
  if (v->is_unit("Apply")) return ChangeSignAction{K::Apply, 0};
  static const std::pair<const char*, K> kIndexed[] = {{"ChooseItem", K::ChooseItem},
                                                       {"ToggleItem", K::ToggleItem},
                                                       {"MoveUp", K::MoveUp},
                                                       {"MoveDown", K::MoveDown}};
  for (const auto& [name, kind] : kIndexed)
    if (const nlohmann::json* c = v->content_of(name)) {
      // The sign is tested before the value is read as unsigned, where -1 would become a huge
      // index. Fractions and strings are refused as well.
      if (!c->is_number_integer() || c->get<std::int64_t>() < 0) return std::nullopt;
      return ChangeSignAction{kind, c->get<std::size_t>()};
    }
  return std::nullopt;
}

}  // namespace qelvish::go_ls
