// The build constraint lines of a laid-out file, as Go's printer leaves them (go/printer's
// fixGoBuildLines, Go 1.19). It works on the text, so this pass reads the file's text once the
// whitespace is laid out and maps the changes back onto tokens.
//
// Every "//go:build" and "// +build" comment on a line of its own counts, wherever it stands, and
// is taken out with its line. A block of lines goes in at the end of the leading comments (after
// the last blank line among them) or above the first constraint line when that comes earlier: the
// "//go:build" line of the one "//go:build" expression, or of the "// +build" lines joined by
// `&&` when there is none, followed by the "// +build" lines that say the same when the file had
// any. Without an expression to trust (two "//go:build" lines, one that does not parse, or a
// constraint comment indented inside the code, whose text Go's printer reads with its
// indentation) the lines move into the block as they are. A blank line follows the block, and
// removed lines leave no doubled blank lines.
//
// One difference from Go's printer, on purpose: a constraint comment after code (or another
// comment) on its line stays where it is and counts for nothing here, as the go command reads no
// constraint there. Go's printer takes it out with the line break after it, which joins the next
// line to the code and can leave a file that does not compile.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "go/fmt/lang/rules.hpp"
#include "go/lang/module/build_cfg.hpp"

namespace qelvish::go_fmt::lang {

bool is_build_line(std::string_view comment) {
  // Every line comment of a file comes here: most leave at the first test. After the slashes
  // comes either "go:build" or, past white space (a byte of a longer UTF-8 character may be
  // some), "+build".
  std::size_t i = 2;
  if (comment.size() <= i || comment[i] != 'g') {
    const auto blank = [](char c) {
      return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char>(c) >= 0x80;
    };
    while (i < comment.size() && blank(comment[i])) ++i;
    if (i >= comment.size() || comment[i] != '+') return false;
  }
  if (comment.ends_with('\r')) comment.remove_suffix(1);
  return go_lang::is_go_build_line(comment) || go_lang::is_plus_build_line(comment);
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A token of the file and where its text lies in the text read (line breaks as line feeds).
struct Piece {
  NodeId tok;
  std::uint32_t off;
  std::uint32_t len;
};

// A constraint comment on a line of its own: where Go's printer records it (the start of its
// line, before the indentation) and whether its recorded text is the comment itself (nothing
// comes before it on the line).
struct BuildLine {
  std::size_t piece;
  std::uint32_t pos;
  bool readable;
};

struct Range {
  std::uint32_t start, end;
};

class BuildLinePass {
 public:
  BuildLinePass(Edits& e, NodeId root, bool whole, bool crlf,
                const std::function<bool(NodeId)>& in_region)
      : e_(e), t_(e.tree()), root_(root), crlf_(crlf), partial_(!whole), in_region_(in_region) {}

  NodeId run() {
    read();
    if (go_.empty() && plus_.empty()) return NodeId::null();
    const std::uint32_t insert = insertion_point();
    block_ = block();
    remove_lines(insert);
    if (!changes_text(insert)) return NodeId::null();
    return apply(insert);
  }

 private:
  // The text of the file with its tokens, and the constraint comments; only up to the first
  // token of code when they all come before it (the rest of the file stays as it is). A CRLF
  // file reads with line feeds alone: the carriage return before a line feed in whitespace, and
  // the one that ends a line comment, are left out.
  void read() {
    for (NodeId n = t_.first_leaf(root_); !n.is_null(); n = t_.next_leaf(n)) {
      if (!t_.is_token(n)) continue;
      std::string_view s = text(t_, n);
      const bool code = !is_ws(t_, n) && !is_comment(t_, n) && !s.empty();
      const auto off = std::uint32_t(text_.size());
      if (is_ws(t_, n)) {
        for (std::size_t i = 0; i < s.size(); ++i)
          if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) text_ += s[i];
      } else {
        if (is_tok(t_, n, K::LineComment) && s.ends_with('\r')) s.remove_suffix(1);
        text_.append(s);
      }
      pieces_.push_back({n, off, std::uint32_t(text_.size() - off)});
      if (is_tok(t_, n, K::LineComment) && is_build_line(s)) note(pieces_.size() - 1, s);
      if (code && partial_) break;
    }
    if (std::string_view(text_).starts_with(kBom)) base_ = std::uint32_t(kBom.size());
  }

  void note(std::size_t piece, std::string_view s) {
    const std::uint32_t off = pieces_[piece].off;
    std::uint32_t line = off;
    while (line > base_ && text_[line - 1] != '\n') --line;
    const std::string_view before = std::string_view(text_).substr(line, off - line);
    if (before.find_first_not_of(" \t") != std::string_view::npos) return;  // after code: stays
    (go_lang::is_go_build_line(s) ? go_ : plus_).push_back({piece, line, before.empty()});
  }

  std::string_view comment_text(const BuildLine& b) const {
    const Piece& p = pieces_[b.piece];
    return std::string_view(text_).substr(p.off, p.len);
  }

  // After the last blank line among the leading lines that are blank or line comments, or above
  // the first constraint line when that comes earlier.
  std::uint32_t insertion_point() const {
    std::uint32_t insert = base_;
    for (std::uint32_t pos = base_;;) {
      bool blank = true;
      while (pos < text_.size() && (text_[pos] == ' ' || text_[pos] == '\t')) ++pos;
      if (pos + 1 < text_.size() && text_[pos] == '/' && text_[pos + 1] == '/') {
        blank = false;
        while (pos < text_.size() && text_[pos] != '\n') ++pos;
      }
      if (pos >= text_.size() || text_[pos] != '\n') break;
      ++pos;
      if (blank) insert = pos;
    }
    if (!go_.empty() && go_[0].pos < insert)
      insert = go_[0].pos;
    else if (!plus_.empty() && plus_[0].pos < insert)
      insert = plus_[0].pos;
    return insert;
  }

  // The expression to write: the one "//go:build" line's, else the "// +build" lines' together.
  std::optional<go_lang::BuildExpr> expression() const {
    const auto read = [&](const BuildLine& b) -> std::optional<go_lang::BuildExpr> {
      if (!b.readable) return std::nullopt;
      return go_lang::BuildExpr::parse(comment_text(b));
    };
    if (go_.size() == 1) return read(go_[0]);
    if (!go_.empty()) return std::nullopt;
    std::optional<go_lang::BuildExpr> x;
    for (const BuildLine& b : plus_) {
      std::optional<go_lang::BuildExpr> y = read(b);
      if (!y) return std::nullopt;
      x = x ? go_lang::BuildExpr::both(*x, *y) : std::move(y);
      if (!x) return std::nullopt;
    }
    return x;
  }

  // The block's text, line feeds only.
  std::string block() const {
    std::string out;
    if (const std::optional<go_lang::BuildExpr> x = expression()) {
      out = "//go:build " + x->text() + "\n";
      if (!plus_.empty()) {
        const auto lines = x->plus_build_lines();
        if (!lines) out += "// +build error: expression too complex for // +build lines\n";
        for (const std::string& l : lines.value_or(std::vector<std::string>{})) out += l + "\n";
      }
    } else {
      // The lines as they are, the //go:build ones first.
      for (const auto* list : {&go_, &plus_})
        for (const BuildLine& b : *list) out += line_at(b.pos);
    }
    return out + "\n";
  }

  std::string_view line_at(std::uint32_t pos) const {
    const std::size_t nl = text_.find('\n', pos);
    return std::string_view(text_).substr(pos, nl == std::string::npos ? nl : nl + 1 - pos);
  }

  // The text after the insertion point without the constraint lines; a part that begins with a
  // blank line loses it when what comes before ends with one (or is nothing yet), and the end
  // keeps at most one line break after the last line.
  void remove_lines(std::uint32_t insert) {
    std::vector<const BuildLine*> all;
    for (const auto* list : {&go_, &plus_})
      for (const BuildLine& b : *list) all.push_back(&b);
    std::sort(all.begin(), all.end(),
              [](const BuildLine* a, const BuildLine* b) { return a->pos < b->pos; });
    std::uint32_t start = insert;
    for (const BuildLine* b : all) {
      if (b->pos < start) continue;
      append(start, b->pos);
      start = b->pos + std::uint32_t(line_at(b->pos).size());
      deleted_.push_back({b->pos, start});
    }
    append(start, std::uint32_t(text_.size()));
    if (after_len_ >= 2 && last_[0] == '\n' && last_[1] == '\n')
      deleted_.push_back({last_kept_, last_kept_ + 1});
    std::sort(deleted_.begin(), deleted_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
  }

  void append(std::uint32_t a, std::uint32_t b) {
    if (b > a && text_[a] == '\n' &&
        (after_len_ == 0 || (after_len_ >= 2 && last_[0] == '\n' && last_[1] == '\n'))) {
      deleted_.push_back({a, a + 1});
      ++a;
    }
    if (b <= a) return;
    after_len_ += b - a;
    last_[0] = b - a >= 2 ? text_[b - 2] : last_[1];
    last_[1] = text_[b - 1];
    last_kept_ = b - 1;
    // The file goes on past the text read, with code: it ends as the layout ends it.
    if (partial_ && b == text_.size()) last_[0] = last_[1] = 0;
  }

  // The first byte at or after `pos` that stays (the text's size for none).
  std::uint32_t kept_from(std::uint32_t pos) const {
    for (const Range& d : deleted_)
      if (d.start <= pos && pos < d.end) pos = d.end;
    return pos;
  }

  bool is_deleted(std::uint32_t pos) const {
    return std::any_of(deleted_.begin(), deleted_.end(),
                       [&](const Range& d) { return d.start <= pos && pos < d.end; });
  }

  bool changes_text(std::uint32_t insert) const {
    std::string out = text_.substr(0, insert) + block_;
    std::uint32_t p = insert;
    for (const Range& d : deleted_) {
      if (p < d.start) out.append(text_, p, d.start - p);
      p = std::max(p, d.end);
    }
    if (p < text_.size()) out.append(text_, p);
    return out != text_;
  }

  // The new text of the whitespace token of `piece` between the read offsets [from, to).
  std::string new_text(const Piece& piece, std::uint32_t from, std::uint32_t to) const {
    const std::string_view real = text(t_, piece.tok);
    std::string out;
    std::uint32_t p = piece.off;  // read offset of real[i]
    for (std::size_t i = 0; i < real.size(); ++i) {
      const bool cr = real[i] == '\r' && i + 1 < real.size() && real[i + 1] == '\n';
      if (p >= from && p < to && !is_deleted(p)) {
        if (cr) out += '\r';
        out += cr ? '\n' : real[i];
      }
      if (cr) ++i;
      ++p;
    }
    return out;
  }

  struct Change {
    NodeId tok;
    std::optional<std::string> text;  // none: the token leaves
  };

  NodeId apply(std::uint32_t insert) {
    std::vector<Change> changes;
    // Where the block goes: after the token that ends at the insertion point, else before the one
    // that begins there; a whitespace token around it is split.
    NodeId after, before;
    std::string tail;  // the split token's text after the insertion point
    for (const Piece& pc : pieces_) {
      if (pc.len == 0) continue;  // an inserted semicolon stays where it is
      const std::uint32_t end = pc.off + pc.len;
      const bool touched = std::any_of(deleted_.begin(), deleted_.end(), [&](const Range& d) {
        return d.start < end && pc.off < d.end;
      });
      if (pc.off < insert && insert < end) {
        if (!is_ws(t_, pc.tok)) return NodeId::null();
        changes.push_back({pc.tok, new_text(pc, pc.off, insert)});
        tail = new_text(pc, insert, end);
        after = pc.tok;
        continue;
      }
      if (end == insert) after = pc.tok;
      if (pc.off == insert && after.is_null() && before.is_null()) before = pc.tok;
      if (!touched) continue;
      if (is_ws(t_, pc.tok)) {
        changes.push_back({pc.tok, new_text(pc, pc.off, end)});
        continue;
      }
      // A comment leaves whole, and never leaves its carriage return behind.
      if (!is_comment(t_, pc.tok) || kept_from(pc.off) < end) return NodeId::null();
      changes.push_back({pc.tok, std::nullopt});
    }
    for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) {
      const Piece& pc = pieces_[i];
      if (is_tok(t_, pc.tok, K::LineComment) && text(t_, pc.tok).ends_with('\r') &&
          !is_deleted(pc.off) && is_deleted(pc.off + pc.len))
        return NodeId::null();
    }
    if (after.is_null() && before.is_null()) {
      for (const Piece& pc : pieces_)
        if (pc.off >= insert) {
          before = pc.tok;
          break;
        }
    }
    const NodeId anchor = after.is_null() ? before : after;
    if (anchor.is_null() || !in_region_(anchor)) return NodeId::null();
    for (const Change& c : changes)
      if (!in_region_(c.tok)) return NodeId::null();

    // The block goes in first, while the tokens around it are all in place.
    const NodeId parent = t_.parent(anchor);
    const NodeId next = after.is_null() ? before : t_.next_sibling(after);
    const std::string_view nl = crlf_ ? "\r\n" : "\n";
    NodeId first;
    std::string ws;
    const auto put = [&](K kind, std::string_view s) {
      const NodeId tok = e_.new_token(go_lang::raw(kind), s);
      e_.insert(parent, tok, next);
      if (first.is_null()) first = tok;
    };
    for (std::string_view rest = block_; !rest.empty();) {
      const std::size_t nl_at = rest.find('\n');
      const std::string_view line = rest.substr(0, nl_at);
      rest.remove_prefix(nl_at == std::string_view::npos ? rest.size() : nl_at + 1);
      const std::size_t code = line.find_first_not_of(" \t");
      if (code != std::string_view::npos) {
        ws.append(line.substr(0, code));
        if (!ws.empty()) put(K::Ws, ws);
        ws.clear();
        put(K::LineComment, line.substr(code));
      }
      if (nl_at != std::string_view::npos) ws.append(nl);
    }
    ws += tail;
    if (!ws.empty()) put(K::Ws, ws);
    for (const Change& c : changes) {
      if (!c.text || c.text->empty())
        e_.detach(c.tok);
      else if (*c.text != text(t_, c.tok))
        e_.set_text(c.tok, *c.text);
    }
    return first;
  }

  Edits& e_;
  RawTree& t_;
  NodeId root_;
  bool crlf_;
  bool partial_;  // text_ ends at the first token of code
  const std::function<bool(NodeId)>& in_region_;
  std::string text_;
  std::vector<Piece> pieces_;
  std::uint32_t base_ = 0;  // after a byte-order mark
  std::vector<BuildLine> go_, plus_;
  std::string block_;
  std::vector<Range> deleted_;  // sorted once remove_lines is done
  std::uint32_t after_len_ = 0;
  char last_[2] = {0, 0};
  std::uint32_t last_kept_ = 0;
};

}  // namespace

NodeId fix_build_lines(Edits& e, NodeId root, BuildLines where, bool crlf,
                       const std::function<bool(NodeId)>& in_region) {
  if (where == BuildLines::None) return NodeId::null();
  return BuildLinePass(e, root, where == BuildLines::PastHeader, crlf, in_region).run();
}

}  // namespace qelvish::go_fmt::lang
