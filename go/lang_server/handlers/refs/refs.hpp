#pragma once
// The reference target under the cursor, and the declaration and references of that target.
//
// ref_target_at asks the type check: the top-level declaration around the identifier is checked
// in the package's checker and the declaration reference recorded for the identifier names the
// target. decl_target_at reads the syntax around an identifier that declares a name (recorded
// nowhere): function, method, type, variable, parameter, field, interface-method, label and type
// parameter names. find_refs_for_id puts the two together and collects the declaration first,
// then the references: inside the enclosing declaration for a target declared inside a file
// (with the checker that named it), through the project-wide search otherwise. A member of a
// type without a name (a test table's `struct{ name string }`) has nothing the search can follow:
// its uses in the package are checked one by one against the literal that declares it.
//
// Local targets name their declaring node as the resolver records it: the identifier of a
// variable spec or parameter, the identifier expression of a short declaration, the type spec
// of a type declared in a function, the labelled statement of a label.
//
// Everything reads one snapshot and runs on the caller's thread (the project-wide search fans
// out on the data-parallel pool). Nothing here fails on what an editor can send: an odd node
// gives no target.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/ctx/node_ctx.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/query/pack_checker.hpp"

namespace qelvish::go_ls::refs {

using go_proj::GoProjSnapshot;
using go_proj::find::FoundTarget;
using go_proj::find::RefTarget;

// The target the identifier's recorded declaration reference names, once the declaration around
// it is checked; none when nothing is recorded for it.
std::optional<RefTarget> ref_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                       const core::RawNode& id);
// The same in a checker of the identifier's package that the caller keeps.
std::optional<RefTarget> ref_target_at(go_query::HandlerChecker& cx, const core::RawNode& id);

// The target that the declaring syntax around an identifier token names; none for a token that
// declares nothing (or a use), a field of an unnamed struct type, a type parameter of a function.
std::optional<RefTarget> decl_target_at(const GoProjSnapshot& snap, const go_lang::GoPack& pack,
                                        const core::RawNode& id);

// Where the member of an unnamed struct or interface type that `id` (in `file` of `pack`) uses
// is declared: its name token in a type literal (the spec of an embedded field), with the
// literal's package and file. The selector's operand leads to the declaration that spells the
// literal, also in another package; else the literal of the same type nearest `id` is taken.
// None for any other target, or when no literal is found.
std::optional<go_lang::NodeCtx> anon_member_decl_at(
    const GoProjSnapshot& snap, go_query::HandlerChecker& cx, const go_lang::GoPack& pack,
    const go_lang::GoFile& file, const RefTarget& target, const core::RawNode& id);

// The identifier token that names a found declaration (the "." of a dot import); none when it
// has none (an embedded field, a broken declaration).
std::optional<core::RawNode> get_decl_name_id(const FoundTarget& f);
// The node a location of a found declaration shows: its naming token, else the declaring node.
core::RawNode decl_site_node(const FoundTarget& f);

// Receives the target and its declaration once found, before any reference.
using OnTarget = std::function<void(const RefTarget&, const FoundTarget&)>;

// The references of the identifier's target, each package's part handed to `sink` as soon as it
// is searched (go_proj::find::SiteSink; a local target gives one part, number 0). Occurrences of
// the declaration's own naming token are left out. False when the identifier names no target
// that can be found (nothing is called then); the search's error when cancelled.
std::expected<bool, core::Error> find_refs_for_id_each(
    const GoProjSnapshot& snap, const go_lang::GoPack& pack, const core::RawNode& id,
    const OnTarget& on_target, const go_proj::find::SiteSink& sink,
    const go_proj::find::CancelCheck& cancelled = {},
    const go_proj::find::TextSiteSink& text_sink = {});

struct RefsForId {
  RefTarget target;
  FoundTarget found;
  // The declaration (found.decl) first, then the references in search order.
  std::vector<go_lang::NodeCtx> sites;
};

// find_refs_for_id_each, collected. None when the identifier names no target.
std::expected<std::optional<RefsForId>, core::Error> find_refs_for_id(
    const GoProjSnapshot& snap, const go_lang::GoPack& pack, const core::RawNode& id,
    const go_proj::find::CancelCheck& cancelled = {});

}  // namespace qelvish::go_ls::refs
