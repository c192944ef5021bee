#pragma once
// textDocument/completion. In add-on mode (full_lsp off) only postfix items are offered, after
// a selector; in full mode also the members of a selector's receiver (or every exported member
// of an imported package), and the same right after the dot of `x.(` that is no type assertion
// written out on an interface value (a call whose name was deleted: `strings.(s, ",")`); the
// fields of a struct literal's type where a key is typed (after its "{" or ","): those a key may
// name and no other element names; and elsewhere (values, literals of other types) every name
// visible at the cursor, each with its type as Go text. Blank names are never offered, and inside
// a comment, a string or rune literal or an import declaration the answer is an empty list. Only
// names that match the identifier typed before the cursor are answered (match_name), best first:
// exact-case matches, then for names in scope locals, parameters, the package's names, imported
// packages and universe names, each group by name; `sortText` keeps that order. The answer is a
// plain array of items (an empty one after a selector whose left side names nothing), or null; past
// kMaxCompletionItems it is a list cut to the best ones and marked incomplete. Functions come with
// a snippet only for an editor that declares snippet support. Only documents of main-module
// packages get items.
//
// Postfix items come from a PostfixSource the caller hands in: in the dot context they follow
// the members, in the list's order and in `sortText`. The templates themselves are not part of
// this module.

#include <functional>
#include <optional>
#include <vector>

#include "core/lang_server/common.hpp"
#include "go/config/config.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/proj/proj.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/rel/stub_members.hpp"

namespace qelvish::go_ls::handlers {

// What a postfix source is asked with: the document (its version and snapshot data), the cursor's
// byte offset, the checker in which the declaration around the selector was checked, and what was
// typed of the template's name (only templates whose name matches it are wanted).
struct PostfixCtx {
  const DocCtx& doc;
  std::uint32_t offset;
  go_query::HandlerChecker& cx;
  std::string_view typed;
};
using PostfixSource = std::function<std::vector<lsp::CompletionItem>(const PostfixCtx&)>;

// The most items one answer holds; a longer list is cut, best first, and marked incomplete.
inline constexpr std::size_t kMaxCompletionItems = 1000;

// How a name matches what was typed of it: with the typed case, ignoring case, or hump by hump
// ("fPr" and "fpr" match "fmtPrintln": the first character starts the name, each other continues
// a hump or starts a later one).
enum class NameMatch : std::uint8_t { None, ExactCase, Prefix, Humps };
NameMatch match_name(std::string_view typed, std::string_view name);

// One item of a member (its type in the context's table): label, kind by the declaration's
// variant (a constant is a constant), its type as Go text relative to the package `cur_path` as
// detail (for a type name the type it stands for, a struct or interface body left out), and for
// a function type its parameters and results as the label detail and a snippet that puts the
// cursor after or between the parentheses; `mark` adds the description "(zv)".
lsp::CompletionItem mk_completion_item(std::string_view cur_path, go_ty::TyCtx& cx,
                                       const go_ty::TyMember& member, bool mark);

// The members of a type, without the unexported ones declared in another package than `cur`.
std::vector<go_ty::TyMember> type_members(go_ty::TyCtx& cx, go_ty::TyId ty,
                                          const go_lang::GoPackId& cur);

lang_server::HandlerResult<lsp::CompletionResult> provide_completion(
    const lsp::Client& client, const lsp::CompletionParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
    const go_config::GoLsConfig& config, const PostfixSource& postfix = {});

}  // namespace qelvish::go_ls::handlers
