#pragma once
// Reference search: the identifiers of the project that resolve to a target, in one snapshot.
//
// find_refs picks where references can be by the target's scope and name: one file for a
// target declared inside a file (its enclosing top-level declaration; the whole file for an
// imported package name), the Prod, Test and TestPack packages of the declaring path for an
// unexported package-level name, and otherwise the packages that mention the name (identifier
// index) and can see the declaration: those that import the declaring package for a package-level
// name, those that reach it through imports for a field or method (a package's files left out by
// the build configuration count with their own imports), every active package for the builtin
// package.
//
// Inside a package a lexical pre-filter reads each file's text before anything is parsed and
// keeps the identifiers that spell a target name where a reference can stand: a plain name
// anywhere but after a dot (except as a qualified identifier `pkg.Name`), a field or method name
// only as the name of a selector `x.f` or as a composite-literal key `{f: v}`, the only two
// places where the type checker, not name resolution, binds an identifier. Only files with such
// identifiers are parsed, and in them only the top-level declarations that hold one are bound:
// resolved, and for a selector or key only that expression typed (after the local variables it
// uses), or the declaration checked whole where the shape is unusual. A reference is an
// identifier, among those kept, whose recorded declaration reference equals the target.
//
// Reference counts and the batch search, over a set of targets declared in one package, are in
// refs_batch.hpp.
//
// Global searches, counts and the batch search run one task per package on the data-parallel
// pool while the caller waits. The packages searched at once stay within a process-wide bound on
// their source size, so a wide search holds a bounded number of trees. Searches and counts take
// a cancellation check, asked between packages (and, for counts, between declarations); a
// cancelled call returns kCancelled. Nothing here writes project data. Package searches read
// copies of the packages' records: a file's tree is the snapshot's when its record holds one,
// else one kept by an earlier search (search_trees.hpp), else parsed once by this search and
// kept for the next; the local search reads the declaring file's own tree.
//
// The tree of a huge file keeps each function body as one token (go_lang::decls_only_size), so
// an identifier there that the pre-filter keeps cannot be bound: a search that meets one fails
// with skipped_bodies_error rather than answer without it, and a count leaves its target out.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/model/raw/raw_ref.hpp"
#include "core/url/url.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_proj::find {

using go_lang::NodeCtx;
using RefChecker = go_ty::TyChecker<core::SharedLayer, go_ty::RefSearchClient>;
// Answers true once the caller gave up; an empty check never cancels.
using CancelCheck = std::function<bool()>;

// The error message of a cancelled search.
inline constexpr std::string_view kCancelledMsg = "find: cancelled";

using RefsResult = std::expected<std::vector<NodeCtx>, core::Error>;

// The error of a search that met a possible reference inside a skipped function body:
// "find: <file name> is larger than 10 MB: references inside its function bodies are not
// searched". A caller that changes code refuses with it.
inline constexpr std::string_view kSkippedBodiesMsgTail =
    " is larger than 10 MB: references inside its function bodies are not searched";
core::Error skipped_bodies_error(const url::Url& file);
bool is_skipped_bodies_error(const core::Error& e);

// The references of one target. `decl_pack` is the package the target was picked in (its path
// scopes unexported names).
RefsResult find_refs(const GoProjSnapshot& s, const go_lang::GoPack& decl_pack,
                     const RefTargetView& t, const CancelCheck& cancelled = {});
// Receives the sites of one searched package (or file) as soon as it is searched; `order` numbers
// the parts of one search from 0 in find_refs' order. Calls may come from several pool threads
// at once.
using SiteSink = std::function<void(std::size_t order, std::vector<NodeCtx>&& sites)>;
// References known by their places alone: the identifiers of `len` bytes at `offsets` (in text
// order) of one file's text.
struct TextSites {
  go_lang::GoFile file;
  std::vector<std::uint32_t> offsets;
  std::uint32_t len = 0;
};
// Receives the sites of one searched package as places, in the order SiteSink would get them.
using TextSiteSink = std::function<void(std::size_t order, std::vector<TextSites>&& sites)>;
// find_refs, handing each part to `sink` instead of collecting: a caller that turns sites into
// places right away keeps no more trees alive than the packages being searched. With a
// `text_sink`, the parts of a search for a universe name, a field or a method go there instead:
// the places where an unchanged file refers to the target are kept from an earlier search with
// the same stubs (search_trees.hpp: for a universe name its package's, for a member also those of
// every package its package reaches through imports, whose types bind its selectors), so such a
// file is neither parsed nor bound again; nor is a file whose text spells a universe name only as
// plain references, when its package scope does not declare the name (those are its identifiers
// that spell the name outside selectors).
std::expected<void, core::Error> find_refs_each(const GoProjSnapshot& s,
                                                const go_lang::GoPack& decl_pack,
                                                const RefTargetView& t, const SiteSink& sink,
                                                const CancelCheck& cancelled = {},
                                                const TextSiteSink& text_sink = {});
// Exported package-level targets and builtin ones: the packages that can see the declaration.
RefsResult find_refs_global(const GoProjSnapshot& s, const RefTargetView& t,
                            const CancelCheck& cancelled = {});
// The Prod, Test and TestPack packages of one import path, in that order.
RefsResult find_refs_path(const GoProjSnapshot& s, std::string_view path, const RefTargetView& t,
                          const CancelCheck& cancelled = {});
// The batch search of refs_batch.hpp over a list of targets declared in `decl_pack`: each
// distinct target once, in the order of its first appearance, with its references.
std::expected<std::vector<std::pair<RefTarget, std::vector<NodeCtx>>>, core::Error>
find_refs_batch_list(const GoProjSnapshot& s, const GoPackId& decl_pack,
                     const std::vector<RefTarget>& targets);

// A target declared inside a file.
RefsResult find_refs_decl_local(const GoProjSnapshot& s, const RefTargetView& t);

// A checker over one file of a package alone, started from a copy of the package's frozen stub,
// which gives it the package-level names of the other files: it names what the file's
// identifiers refer to as a search over the package does, without parsing the other files. A
// file that the build leaves out is taken as well. Null when the package has no stub. The
// checker reads `provider`, which must outlive it.
std::unique_ptr<RefChecker> file_ref_checker(const ProjStubProvider& provider,
                                             const go_lang::GoPack& pack,
                                             const go_lang::GoFile& file);

// Where the references of a target declared inside a file can be: the snapshot's package and
// file, and the top-level declarations to check (the one around the declaration; every one of
// the file for an imported package name). None for any other target, or when the declaration
// is gone.
struct LocalSite {
  go_lang::GoPack pack;
  go_lang::GoFile file;
  std::vector<core::RawNode> decls;
};
std::optional<LocalSite> local_site(const GoProjSnapshot& s, const RefTargetView& t);
// skipped_bodies_error when a skipped function body among the site's declarations spells the
// target's name (a parameter or an imported package name used there).
std::optional<core::Error> skipped_uses_at_local_site(const LocalSite& site,
                                                      const RefTargetView& t);
// The references at a local site, found with `cx`: any checker over the site's package record
// (or over a package made of the site's file) and the snapshot's stubs. A caller that already
// holds such a checker saves building one.
template <typename Cx>
RefsResult refs_at_local_site(Cx& cx, const LocalSite& site, const RefTargetView& t) {
  if (auto e = skipped_uses_at_local_site(site, t)) return std::unexpected(std::move(*e));
  std::vector<NodeCtx> out;
  for (const core::RawNode& d : site.decls) {
    const core::RawRef decl(d);
    cx.check_decl_on_demand(decl);
    for (const core::RawNode& n : cx.refs_to(t, decl))
      out.push_back(go_lang::node_ctx(site.pack, n));
  }
  return out;
}

// The source size of the runs of built files that one checker of a search matches: a package
// whose files with a hit hold more is matched in several runs, side by side, each checker
// reading the package-level names from the package's stub. Returns the size it replaces. Tests
// set a small size to match every file alone.
std::size_t set_search_run_bytes(std::size_t bytes);
// Whether searches in packages of another path than the targets' leave out the files that cannot
// refer to them (file_reach.hpp). Returns the setting it replaces. Tests turn it off to compare
// with reading every file that spells a target's name.
bool set_file_reach_filter(bool on);

// Prepares one package's search for a set of targets: a checker over a copy of the package's
// stub, with the pre-filtered declarations resolved or checked. Null when the package has no
// stub, or when `cancelled` answered true before a declaration; skipped_bodies_error when a
// possible reference lies in a skipped function body. The checker reads `provider`, which must
// outlive it.
std::expected<std::unique_ptr<RefChecker>, core::Error> match_refs_in_pack(
    const ProjStubProvider& provider, const go_lang::GoPack& pack,
    std::span<const RefTargetView> targets, const CancelCheck& cancelled = {});
// One package's part of a single-target search.
RefsResult search_pack(const ProjStubProvider& provider, const RefTargetView& t,
                       const go_lang::GoPack& pack);

}  // namespace qelvish::go_proj::find
