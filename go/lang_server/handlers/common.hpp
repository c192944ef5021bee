#pragma once
// Lookups shared by the request handlers, the lenses and the navigation shortcuts.
//
// Everything here reads one request's GoProjSnapshot and the values it is given, keeps no state
// and never fails on what an editor can send: an unknown or odd URL, a position past the end of
// the text, a cursor on no identifier all give nothing. The type checker of a handler is the one
// of the project stub build (TyChecker over shared trees with the StubBuildClient); a
// PackChecker keeps it together with the stub provider it reads, which must outlive it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/log.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "core/diff/diff.hpp"
#include "core/lang_server/common.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "core/url/url.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/check/checker.hpp"
#include "go/ty/resolve/resolve.hpp"

namespace qelvish::lang_server {
struct EditBase;
}

namespace qelvish::go_ls::handlers {

using go_lang::GoFile;
using go_lang::GoPack;
using go_proj::GoProjSnapshot;

// The logger of the handlers ("qelvish_go_ls::handlers").
const log::Logger& handlers_log();

// The type checker that handlers type-check with.
using HandlerChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// A package's type-check context together with the stub provider it reads.
struct PackChecker {
  std::unique_ptr<go_proj::ProjStubProvider> provider;
  std::unique_ptr<HandlerChecker> cx;
};

// The package's type-check context over the snapshot's stubs, started from a copy of the
// package's own frozen stub (built afresh only when the snapshot has none); nothing of the
// function bodies is checked yet.
PackChecker build_pack_checker(const GoProjSnapshot& snap, const GoPack& pack);

// The same, reused across requests: the process keeps the last few checkers that requests
// finished with, each for the snapshot's stub version and that very package record (a checker
// only grows its memo of types, so later requests reuse what earlier ones computed). The caller
// has the checker to itself while it holds the pointer; dropping it hands the checker back.
std::shared_ptr<PackChecker> cached_pack_checker(const GoProjSnapshot& snap, const GoPack& pack);
// Frees the kept checkers of the project of `current` made at older versions, and keeps later
// hand-backs of such checkers from staying: a kept checker pins its snapshot, and with it every
// version the project wrote since. The state thread calls it whenever the project moved on.
void drop_stale_checkers(const GoProjSnapshot& current);
// How many checkers are kept (for tests).
std::size_t kept_checkers();

// The package and the Go file of a document.
struct GoFileAt {
  GoPack pack;
  GoFile file;
};

// The package and file of a URL: URL -> package id in the file map, the package data, the file
// by binary search. None when the URL is no Go file of the project or its package is not loaded.
std::optional<GoFileAt> get_go_file(const GoProjSnapshot& snap, const url::Url& url);

// A handler's document: its editor version when open, its package, its file and its URL. A
// command that may send edits also carries the versions its snapshot was taken at (edit_base,
// set by the command dispatch; null elsewhere).
struct DocCtx {
  std::optional<std::int32_t> version;
  GoPack pack;
  GoFile file;
  url::Url url;
  std::shared_ptr<const lang_server::EditBase> edit_base;
};

// The document context of an editor URI (normalised); none for a text that is no URL or a URL
// that is no Go file of the project.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  std::string_view uri);
// The same for a URL already parsed.
std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  const url::Url& url);

// The byte offset of a protocol position in a text; none when the line does not exist, the
// character lies past the end of its line or inside a surrogate pair.
std::optional<std::size_t> pos_to_offset(const pos_conv::LineIndex& lines, const lsp::Position& p);

// The protocol range of a byte range of the indexed text.
lsp::Range offsets_to_range(const pos_conv::LineIndex& lines, std::size_t start, std::size_t end);
// The protocol location of a node of a file's tree, in that file's current text.
lsp::Location node_location(const GoFile& file, const core::RawNode& node);
lsp::Location node_location(const url::Url& url, const pos_conv::LineIndex& lines,
                            const core::RawNode& node);

// The identifier token touching an offset of the file: of the token that contains the offset or
// ends at it and the token that starts at it, the first that is an `Id`. None otherwise, also
// for an offset past the end.
std::optional<core::RawNode> find_id_at_offset(const GoFile& file, std::uint64_t offset);
// The same from a node, the offset counted from that node's start.
std::optional<core::RawNode> find_id_at_offset_in_tree(core::RawNode node, std::uint64_t offset);

// The TyDefSpec / FnDecl whose name token is at the offset; none on any other identifier.
std::optional<core::RawNode> find_ty_def_spec_at_offset(const GoFile& file, std::uint64_t offset);
std::optional<core::RawNode> find_fn_decl_at_offset(const GoFile& file, std::uint64_t offset);

// Whether a FnDecl is a test function as `go test` sees one: no receiver, a body, and a name
// that is "Test" or starts with "Test" followed by a character that is no lower-case letter.
bool is_test_func(const core::RawNode& fn_decl);

// The outermost top-level declaration (import, type, var/const, func, package clause, broken
// declaration) around a node, the node itself included; none for the root or a detached node.
std::optional<core::RawNode> enclosing_top_decl(const core::RawNode& node);

// Type-checks the outermost top-level declaration around the node (memoised by the checker), so
// that the types and declaration references of its identifiers are recorded. Nothing for a node
// outside any declaration.
void check_enclosing_top_decl(HandlerChecker& cx, const core::RawNode& node);

// Resolves and type-checks every top-level declaration of a file of the checker's package that
// the checker has not checked yet, so that every identifier of the file is recorded.
void check_file_on_demand(HandlerChecker& cx, const GoFile& file);

// The declaration references bound in the scope of the file's root: the package's top-level
// names, the universe and the file's imports, each name once, in no particular order.
std::vector<go_ty::OwnedDeclRef> collect_scope_names(const GoProjSnapshot& snap, const GoPack& pack,
                                                     const GoFile& file);

// The protocol edits that turn the old text into the new one: one per changed run of lines,
// each replacing whole lines. Identical texts give none.
std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text);
// The protocol form of line edits of `old_text` (as diff::diff_texts gives them). An edit that
// reaches past the last line break ends at the end of the text.
std::vector<lsp::TextEdit> line_edits_to_text_edits(std::string_view old_text,
                                                    const std::vector<diff::LineEdit>& edits);

// "no refs", "1 ref", "12 refs" for the noun "ref".
std::string fmt_count_label(std::size_t count, std::string_view noun);

// Whole milliseconds since `start` on the monotonic clock (0 when the clock reads earlier).
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// The answer of a request that the editor cancelled: -32800 "cancelled".
lsp::LspError cancelled_lsp_error();

}  // namespace qelvish::go_ls::handlers
