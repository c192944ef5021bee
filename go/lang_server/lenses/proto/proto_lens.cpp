/*
 * Builds the code lenses of a proto document by pairing its declarations with Go declarations that
 * exist in the project. provide_proto_overlays parses the document, finds its Go package, keeps
 * the targets that resolve and then runs the enabled overlays in a fixed order. The overlays share
 * one LensCtx and append to its single output list, so guarded_overlay can undo a failed one by
 * cutting the list back. Provider only unwraps the pinned proto snapshot and forwards to that
 * function.
 */
#include "go/lang_server/lenses/proto/proto_lens.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/lsp/service.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"
#include "go/lang_server/lenses/cmds/nav.hpp"
#include "go/lang_server/lenses/cmds/refs.hpp"
#include "go/lang_server/lenses/code_lens.hpp"
#include "go/lang_server/lenses/proto/go_targets.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls::lenses::proto {

namespace {

namespace find = go_proj::find;

using K = PbGoTargetKind;

// A target whose Go declaration the project has.
struct Found {
  PbGoTarget target;
  find::FoundTarget decl;
};

// What the overlays read.
struct LensCtx {
  const lsp::Client& client;
  const go_proj::GoProjSnapshot& proj;
  const core::RawTree& tree;
  const pos_conv::LineIndex& lines;
  const std::string& go_pack;
  const std::vector<Found>& found;
  // Overlays may only append: guarded_overlay restores the earlier length after a failure, which
  // is right only while older entries stay in place.
  std::vector<lsp::CodeLens>& out;
};

// A lens on the name token of the target's proto declaration; nothing without a name.
void add_lens(LensCtx& cx, core::NodeId decl, lsp::Command cmd) {
  const core::NodeId name = pb_lang::stmt_name_token(cx.tree, decl);
  if (name.is_null()) return;
  const core::TextRange r = cx.tree.range(name);
  cx.out.push_back(
      lsp::CodeLens{handlers::offsets_to_range(cx.lines, r.start, r.end()), std::move(cmd), {}});
}

// A service can show two lenses on the same name, one for each interface; rpc targets reach the
// default case and get none here.
void goto_ty_overlay(LensCtx& cx) {
  for (const Found& f : cx.found) {
    const char* title = nullptr;
    switch (f.target.kind) {
      case K::MessageTy:
      case K::EnumTy:
        title = "go ty";
        break;
      case K::ServerTy:
        title = "go server ty";
        break;
      case K::ClientTy:
        title = "go client ty";
        break;
      default:
        continue;
    }
    add_lens(cx, f.target.decl, lenses::cmds::mk_nav_to_ext_tgt_cmd(title, f.target.target));
  }
}

bool counts_refs(K k) {
  return k == K::MessageTy || k == K::EnumTy || k == K::ClientMethod;
}

void refs_overlay(LensCtx& cx) {
  // Two passes over the same targets: the first gathers them so that one batch call counts them
  // all, the second reads the counts back. Both must go through to_ref_target with the same
  // snapshot, or the lookup keys might not match.
  find::RefTargetSet targets;
  for (const Found& f : cx.found)
    if (counts_refs(f.target.kind)) targets.insert(find::to_ref_target(f.target.target, cx.proj));
  if (targets.empty()) return;
  const go_proj::GoPackId pid{cx.go_pack, go_lang::GoPackKind::Prod};
  auto counts = find::get_ref_counts_opt(cx.proj, pid, targets,
                                         [&client = cx.client] { return client.is_cancelled(); });
  if (!counts) return;
  for (const Found& f : cx.found) {
    if (!counts_refs(f.target.kind)) continue;
    auto it = counts->find(find::to_ref_target(f.target.target, cx.proj));
    if (it == counts->end()) continue;
    const char* noun = f.target.kind == K::ClientMethod ? "go client ref" : "go ref";
    add_lens(cx, f.target.decl,
             lenses::cmds::mk_show_refs_cmd(handlers::fmt_count_label(it->second, noun),
                                            f.decl.decl.file.url(), f.target.target, false));
  }
}

void impls_overlay(LensCtx& cx) {
  auto data = cx.proj.packs.get(go_proj::GoPackId{cx.go_pack, go_lang::GoPackKind::Prod});
  if (!data || !data->pack) return;
  std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(cx.proj, *data->pack);
  // Filled while visiting server interfaces and read in the second loop, which looks up an rpc's
  // interface name; an rpc whose service had no result gets no lens.
  absl::flat_hash_map<std::string, find::IntfcImpls> by_intfc;
  for (const Found& f : cx.found) {
    if (f.target.kind != K::ServerTy) continue;
    auto impls = find::find_intfc_impls(cx.proj, *pc->cx, f.target.target.name);
    if (!impls) continue;
    add_lens(cx, f.target.decl,
             lenses::cmds::mk_show_impls_cmd(
                 handlers::fmt_count_label(impls->types.size(), "go server impl"),
                 f.decl.decl.file.url(), f.target.target, false));
    // The result is moved away here, so the count for the label above has to be taken first.
    by_intfc.insert_or_assign(f.target.target.name, std::move(*impls));
  }
  for (const Found& f : cx.found) {
    if (f.target.kind != K::ServerMethod) continue;
    auto it = by_intfc.find(f.target.target.ty_name);
    if (it == by_intfc.end()) continue;
    auto m = it->second.methods.find(f.target.target.name);
    if (m == it->second.methods.end()) continue;
    // Counts the entries for this one method, so the number can differ from the one on the
    // service, which counts types.
    add_lens(cx, f.target.decl,
             lenses::cmds::mk_show_impls_cmd(
                 handlers::fmt_count_label(m->second.size(), "go server impl"),
                 f.decl.decl.file.url(), f.target.target, false));
  }
}

// Runs one overlay under the code-lens watch: cancellation before and after, a failure contained
// (its lenses left out, reported), a slow run reported, a run past its budget cut off.
std::expected<void, lsp::LspError> guarded_overlay(LensCtx& cx, std::string_view name,
                                                   void (*overlay)(LensCtx&)) {
  const std::size_t before = cx.out.size();
  auto r = lenses::run_overlay_timed(cx.client, name, {},
                                     [&](const std::function<bool()>&) { overlay(cx); });
  if (!r) return std::unexpected(r.error());
  // Drops what this overlay added, even if part of it was complete; lenses of overlays that ran
  // before it stay.
  if (r->failed || r->cut_off) cx.out.resize(before);
  return {};
}

class Provider final : public ProtoLensProvider {
 public:
  lang_server::HandlerResult<lsp::CodeLensResult> provide(
      const lsp::Client& client, const url::Url& doc, const go_proj::GoProjSnapshot& proj,
      const lang_server::ProtoSnapshot* proto, const ProtoLensSettings& settings) const override {
    // The cast gives null both for a null pointer and for another ProtoSnapshot class; either way
    // the answer is the null result, not an error.
    const auto* pb = dynamic_cast<const PbProtoSnapshot*>(proto);
    if (!pb) return lsp::CodeLensResult();
    return provide_proto_overlays(client, doc, proj, pb->snapshot(), settings);
  }
};

}  // namespace

bool is_proto_doc(const url::Url& doc) {
  return doc.path().ends_with(".proto");
}

lang_server::HandlerResult<lsp::CodeLensResult> provide_proto_overlays(
    const lsp::Client& client, const url::Url& doc, const go_proj::GoProjSnapshot& proj,
    const pb_proj::PbProjSnapshot& proto, const ProtoLensSettings& settings) {
  if (!is_proto_doc(doc)) return lsp::CodeLensResult();
  std::optional<pb_proj::PbFileSrcPtr> src = proto.files.get(doc);
  if (!src || !*src) return lsp::CodeLensResult();
  const pb_lang::FileRoot root = pb_proj::parse(**src);
  const std::optional<std::string> go_pack = find_proto_go_pack(root, doc, proj);
  if (!go_pack) return lsp::CodeLensResult();
  // Comes after the package check, so a document without a Go package answers null even with all
  // settings off; with a package, that case answers an empty list.
  if (!settings.goto_ty && !settings.go_refs && !settings.go_impls)
    return lsp::CodeLensResult(std::vector<lsp::CodeLens>{});

  std::vector<Found> found;
  // The target is looked up before it is moved into Found; one that does not resolve is dropped
  // here, so the overlays never see it.
  for (PbGoTarget& t : collect_pb_go_targets(root, *go_pack))
    if (auto decl = find::find_ext_ref_target(proj, t.target))
      found.push_back(Found{std::move(t), std::move(*decl)});

  const pos_conv::LineIndex lines(root.tree().source());
  std::vector<lsp::CodeLens> out;
  LensCtx cx{client, proj, root.tree(), lines, *go_pack, found, out};
  const struct {
    const char* name;
    bool on;
    void (*run)(LensCtx&);
  } overlays[] = {
      {"proto.goto.ty", settings.goto_ty, goto_ty_overlay},
      {"proto.refs", settings.go_refs, refs_overlay},
      {"proto.service.impls", settings.go_impls, impls_overlay},
  };
  // Table order is the order in which the overlays' lenses appear in the answer. An error ends the
  // loop and discards the lenses collected so far.
  for (const auto& o : overlays) {
    if (!o.on) continue;
    if (auto r = guarded_overlay(cx, o.name, o.run); !r) return std::unexpected(r.error());
  }
  return lsp::CodeLensResult(std::move(out));
}

std::shared_ptr<const ProtoLensProvider> proto_lens_provider() {
  // Created on the first call and shared by later ones; the initialisation of a local static is
  // thread-safe, and Provider holds no state of its own.
  static const std::shared_ptr<const ProtoLensProvider> p = std::make_shared<Provider>();
  return p;
}

}  // namespace qelvish::go_ls::lenses::proto
