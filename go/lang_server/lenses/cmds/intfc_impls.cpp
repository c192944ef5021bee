/*
 * Answers a click on an implementation lens: the target gives an interface name, the package's
 * cached checker drives one search for its implementations, and the hits become a sorted list for
 * the references view. A missing search result or method entry ends in a refusal, not an empty
 * list.
 */
#include "go/lang_server/lenses/cmds/intfc_impls.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "go/lang_server/command_api/command_api.hpp"
#include "go/lang_server/lenses/refs_view/refs_view.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/intfc_impl.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls::lenses::cmds {

namespace find = go_proj::find;
using K = ExtRefTarget::Kind;

lsp::Command mk_show_impls_cmd(std::string title, const url::Url& url, const ExtRefTarget& target,
                               bool is_go) {
  return mk_lang_cmd(std::move(title), kShowImpls, url, target, is_go);
}

CmdAnswer show_impls_for_cmd(const lsp::Client& client, const GoProjSnapshot& snap,
                             const handlers::DocCtx& doc, const go_config::GoLsConfig& config,
                             bool is_go, const ExtRefTarget& target) {
  log::Span span(handlers::handlers_log(), "show_impls_for_cmd");
  // Taken before the search, so a duration measured from it covers finding the implementations
  // too.
  const auto start = std::chrono::steady_clock::now();
  if (target.kind != K::Ty && target.kind != K::Method) return {};
  // Filled with copies inside the block below, so the checker handle and search result are
  // released before the view is built.
  std::vector<ExtRefTarget> found;
  {
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc.pack);
    // The search always runs on the interface: a Method target with type name Reader and name Read
    // searches Reader, then picks the Read entry.
    const std::string& intfc = target.kind == K::Ty ? target.name : target.ty_name;
    std::optional<find::IntfcImpls> impls = find::find_intfc_impls(snap, *pc->cx, intfc);
    if (!impls) return std::unexpected(lsp::refusal("show_impls: no impl data"));
    if (target.kind == K::Ty) {
      found = sorted_targets(impls->types);
    } else {
      auto it = impls->methods.find(target.name);
      // The interface lost the method since the lens was made.
      if (it == impls->methods.end())
        return std::unexpected(lsp::refusal("show_impls: no method impl"));
      found = sorted_targets(it->second);
    }
  }
  const refs_view::ShowRefsOptions opts{
      std::string("feature.lens.intfc-impls") + (is_go ? "" : ".proto"), start,
      config.use_refs_view, false};
  return answer_of(refs_view::show_refs_targets(
      client, snap, doc, found, std::string("Interface Implementations"), target, opts));
}

}  // namespace qelvish::go_ls::lenses::cmds
