/*
 * Collects syntax errors in two passes over one tree: first the error nodes, then the errors
 * stored beside it. The results are not merged by position, so a stored error near the top follows
 * every node error.
 */
#include "go/checkers/parse.hpp"

#include "core/core/base/log.hpp"
#include "go/lang/parser/parser.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_checkers {

using go_checker::Diag;
using go_lang::GoNodeKind;
namespace syn = go_ty::syn;

void ParseChecker::check(const go_checker::FileCheckCtx& ctx, go_checker::FileTyChecker&,
                         std::vector<Diag>& out) const {
  static const log::Logger lg = log::get("qelvish_go_checkers::parse");
  log::Span span(lg, "parse_checker");
  const core::RawNode root_node = ctx.file.ast();
  const core::RawRef root(root_node);
  for (core::RawRef n : root.descendants()) {
    if (syn::is(n, GoNodeKind::ErrStmt))
      out.push_back(Diag::simple("Invalid statement", n.range()));
    else if (syn::is(n, GoNodeKind::ErrElem))
      out.push_back(Diag::simple("Invalid interface element", n.range()));
  }
  // These have an offset but no node to take a range from, hence the zero length.
  for (const core::SyntaxError& e : root.tree().errs())
    out.push_back(Diag::simple(go_lang::syntax_error_message(e), e.offset, 0));
}

}  // namespace qelvish::go_checkers
