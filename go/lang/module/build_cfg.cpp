/*
 * Decides whether a Go source file takes part in a build for a given target, from its name, its
 * header, its package name and its imports. builds_file joins these tests: good_os_arch_file reads
 * the name's suffixes, and constraint_holds has scan_header find the constraint lines, which
 * BuildExpr::parse turns into expressions. An expression is a vector of nodes that name their
 * operands by index, filled by BuildExprParser and walked from `root_` to evaluate it or write it
 * out. Tags and file-name suffixes both end in BuildCtx::match_tag, so they follow the same rules
 * for the target.
 */
#include "go/lang/module/build_cfg.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include <unicode/uchar.h>

#include "go/lang/parser/lexer.hpp"

namespace qelvish::go_lang {

namespace {

// Only names in this list and in kKnownArch constrain a file through its name. A name missing here
// makes the suffix plain text, and the file is then built for every system.
constexpr std::string_view kKnownOs[] = {
    "aix",   "android", "darwin", "dragonfly", "freebsd", "hurd",    "illumos", "ios", "js",
    "linux", "nacl",    "netbsd", "openbsd",   "plan9",   "solaris", "windows", "zos"};
// The systems the "unix" tag stands for (never a file-name suffix).
constexpr std::string_view kUnixOs[] = {"aix",     "android", "darwin",  "dragonfly",
                                        "freebsd", "hurd",    "illumos", "ios",
                                        "linux",   "netbsd",  "openbsd", "solaris"};
constexpr std::string_view kKnownArch[] = {
    "386",     "amd64",  "amd64p32", "arm",      "armbe",     "arm64",       "arm64be", "loong64",
    "mips",    "mipsle", "mips64",   "mips64le", "mips64p32", "mips64p32le", "ppc",     "ppc64",
    "ppc64le", "riscv",  "riscv64",  "s390",     "s390x",     "sparc",       "sparc64", "wasm"};

template <std::size_t N>
bool among(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// White space as Go's unicode.IsSpace has it: the ASCII blanks, NEL, NBSP and the other
// characters of Unicode's White_Space property.
bool is_space_rune(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c == 0x85 || c == 0xA0 || u_isUWhiteSpace(UChar32(c));
}

// The character at `i` of `s` and its length in bytes; an invalid byte is one character that is
// neither a space nor a letter (Go reads it as U+FFFD).
std::pair<char32_t, std::size_t> rune_at(std::string_view s, std::size_t i) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. `i` must be less
  // than s.size().
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  char32_t cp = 0;
  const int n = decode_utf8(s.data(), std::uint32_t(s.size()), std::uint32_t(i), cp);
  // The length is 1, not 0, so that loops stepping by it move on past a bad byte.
  if (n == 0) return {0xFFFD, 1};
  return {cp, std::size_t(n)};
}

// Go's strings.TrimSpace.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto [c, n] = rune_at(s, 0);
    if (!is_space_rune(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // The start of the last character: at most three continuation bytes back.
    std::size_t i = s.size() - 1;
    while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    // For "a" followed by NBSP (61 C2 A0), `i` goes back from 2 to 1 and the character there is
    // two bytes long. 1 + 2 is the size, so both bytes are removed together.
    const auto [c, n] = rune_at(s, i);
    if (i + n != s.size() || !is_space_rune(c)) break;  // an invalid byte ends it, as in Go
    s.remove_suffix(n);
  }
  return s;
}

// Letters, digits, "_" and "." (Go's unicode.IsLetter and unicode.IsDigit).
bool is_tag_rune(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
  return u_isalpha(UChar32(c)) || u_isdigit(UChar32(c));
}

// The length of the tag at the start of `s` (0 for none).
std::size_t tag_len(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, n] = rune_at(s, i);
    if (!is_tag_rune(c)) break;
    i += n;
  }
  return i;
}

bool is_valid_tag(std::string_view t) {
  return !t.empty() && tag_len(t) == t.size();
}

// The expression of a "//go:build" line (Go's splitGoBuild): the marker must begin the line and be
// followed by white space or end it; none for any other line.
std::optional<std::string_view> split_go_build(std::string_view line) {
  if (!line.starts_with("//go:build")) return std::nullopt;
  // Trimming comes first so that a blank at the end of the line can't pass for the one after the
  // marker. "//go:build linux" leaves " linux", which trims from 6 bytes to 5 and is accepted;
  // "//go:builder" leaves "er", which trims to itself and is refused. The bare marker gives an
  // empty expression, which the parser then reports as a syntax error.
  line = trim(line).substr(10);
  const std::string_view t = trim(line);
  if (!line.empty() && t.size() == line.size()) return std::nullopt;
  return t;
}

// The options of a "// +build" line (Go's splitPlusBuild): blanks may come between the slashes
// and the marker, which must be followed by white space or end the line.
std::optional<std::string_view> split_plus_build(std::string_view line) {
  if (!line.starts_with("//")) return std::nullopt;
  line = trim(line.substr(2));
  if (!line.starts_with("+build")) return std::nullopt;
  line.remove_prefix(6);
  const std::string_view t = trim(line);
  if (!line.empty() && t.size() == line.size()) return std::nullopt;
  return t;
}

// Expressions past these bounds are refused as syntax errors: every walk over an expression
// recurses once per level.
constexpr std::size_t kMaxExprNodes = 1000;
// Counts the parentheses open at one time, not all in the line, and so bounds the parser's own
// recursion. Long chains without parentheses are read in loops and are bounded by kMaxExprNodes
// alone.
constexpr unsigned kMaxExprParens = 100;

}  // namespace

// Reads "//go:build" expressions (`||` over `&&` over `!` over parentheses and tags, as Go's
// exprParser) and "// +build" options into a BuildExpr. A syntax error leaves `ok_` false and
// stops the reading.
class BuildExprParser {
 public:
  // Nodes are appended straight to `e`, which must outlive the parser. After a failure `e` is half
  // built and must be dropped, as BuildExpr::parse does.
  BuildExprParser(BuildExpr& e, std::string_view s) : e_(e), s_(s) {}

  bool go_build() {
    e_.root_ = or_expr();
    // or_expr stops at the first token it can't use. In "a b" that is "b"; at the end of the text
    // the token is empty.
    if (!tok_.empty()) ok_ = false;  // an unexpected token
    return ok_;
  }

  // Blanks mean OR and commas mean AND: "linux,386 darwin" becomes (linux && 386) || darwin. A
  // malformed literal is read as the tag "ignore" and is no syntax error, so only too many nodes
  // make this fail.
  bool plus_build() {
    std::optional<std::uint32_t> x;
    std::string_view s = s_;
    while (ok_) {
      // The next blank-separated option.
      while (!s.empty() && is_space_rune(rune_at(s, 0).first))
        s.remove_prefix(rune_at(s, 0).second);
      if (s.empty()) break;
      std::size_t end = 0;
      while (end < s.size() && !is_space_rune(rune_at(s, end).first)) end += rune_at(s, end).second;
      std::string_view option = s.substr(0, end);
      s.remove_prefix(end);
      std::optional<std::uint32_t> y;
      for (;;) {
        const std::size_t comma = option.find(',');
        // Without a comma, substr(0, npos) takes the whole rest. An empty literal, as in "a,,b" or
        // "a,", is not a valid tag and becomes "ignore".
        std::string_view lit = option.substr(0, comma);
        std::uint32_t z;
        if (lit.starts_with("!!") || lit == "!") {
          z = tag("ignore");
        } else {
          const bool neg = lit.starts_with("!");
          if (neg) lit.remove_prefix(1);
          z = tag(is_valid_tag(lit) ? lit : std::string_view("ignore"));
          // The negation is kept for a replaced literal too: "!a-b" becomes !ignore.
          if (neg) z = add({BuildExpr::Op::Not, z});
        }
        y = y ? add({BuildExpr::Op::And, *y, z}) : z;
        if (comma == std::string_view::npos) break;
        option.remove_prefix(comma + 1);
      }
      // `y` has a value here, as the loop above runs at least once and sets it before it can
      // break.
      x = x ? add({BuildExpr::Op::Or, *x, *y}) : *y;
    }
    // A bare "// +build" line has no options and stands for the tag "ignore".
    e_.root_ = x ? *x : tag("ignore");
    return ok_;
  }

 private:
  // After a failure this returns index 0 as a filler. It is not used as an operand, since nothing
  // more is added and the whole expression is dropped.
  std::uint32_t add(BuildExpr::Node n) {
    if (e_.nodes_.size() >= kMaxExprNodes) fail();
    return ok_ ? e_.add(std::move(n)) : 0;
  }
  std::uint32_t tag(std::string_view t) { return add({BuildExpr::Op::Tag, 0, 0, std::string(t)}); }
  // Emptying the token and the text ends the operator loops and makes later calls of lex() find
  // the end, so the recursion unwinds without further checks.
  void fail() {
    ok_ = false;
    tok_ = {};
    s_ = {};
  }

  // Moves `tok_` to the next token; an empty token means the end of the text or a failure.
  // `is_tag_` tells a tag from an operator, which atom() relies on.
  void lex() {
    while (!s_.empty() && (s_.front() == ' ' || s_.front() == '\t')) s_.remove_prefix(1);
    is_tag_ = false;
    if (s_.empty()) {
      tok_ = {};
      return;
    }
    const char c = s_.front();
    if (c == '(' || c == ')' || c == '!') {
      tok_ = s_.substr(0, 1);
      s_.remove_prefix(1);
      return;
    }
    if (c == '&' || c == '|') {
      // A single "&" or "|" is an error, also at the end of the text.
      if (s_.size() < 2 || s_[1] != c) return fail();
      tok_ = s_.substr(0, 2);
      s_.remove_prefix(2);
      return;
    }
    const std::size_t n = tag_len(s_);
    if (n == 0) return fail();
    tok_ = s_.substr(0, n);
    s_.remove_prefix(n);
    is_tag_ = true;
  }

  // Called with its first token still unread, because not_expr starts with lex(); returns with
  // `tok_` on the first token after the expression. Each level calls the one that binds more
  // tightly, so "a || b && c" gives the nodes a (0), b (1), c (2), And(1, 2) (3) and Or(0, 3) (4).
  // Chains group to the left.
  std::uint32_t or_expr() {
    std::uint32_t x = and_expr();
    while (ok_ && tok_ == "||") {
      const std::uint32_t y = and_expr();
      x = add({BuildExpr::Op::Or, x, y});
    }
    return x;
  }
  std::uint32_t and_expr() {
    std::uint32_t x = not_expr();
    while (ok_ && tok_ == "&&") {
      const std::uint32_t y = not_expr();
      x = add({BuildExpr::Op::And, x, y});
    }
    return x;
  }
  std::uint32_t not_expr() {
    lex();
    if (tok_ == "!") {
      lex();
      // Only "!" directly after "!" is refused; "!(!a)" is read, since the parenthesis starts a
      // new or_expr.
      if (tok_ == "!") fail();  // a double negation
      const std::uint32_t x = atom();
      return add({BuildExpr::Op::Not, x});
    }
    return atom();
  }
  // Unlike the levels above, this one expects its first token to be in `tok_` already. It too
  // leaves the token after it there.
  std::uint32_t atom() {
    if (!ok_) return 0;
    if (tok_ == "(") {
      if (++parens_ > kMaxExprParens) {
        fail();
        return 0;
      }
      const std::uint32_t x = or_expr();
      --parens_;
      if (tok_ != ")") {
        fail();  // a missing closing parenthesis
        return 0;
      }
      lex();
      return x;
    }
    if (!is_tag_) {
      fail();  // a missing operand or an unexpected token
      return 0;
    }
    // The tag is copied into its node before lex() overwrites `tok_`.
    const std::uint32_t x = tag(tok_);
    lex();
    return x;
  }

  BuildExpr& e_;
  std::string_view s_;
  std::string_view tok_;
  bool is_tag_ = false;
  bool ok_ = true;
  unsigned parens_ = 0;
};

// None stands both for a line that is no constraint and for one with a syntax error. A caller that
// must tell them apart asks is_go_build_line or is_plus_build_line first.
std::optional<BuildExpr> BuildExpr::parse(std::string_view line) {
  BuildExpr e;
  if (const auto expr = split_go_build(line)) {
    if (!BuildExprParser(e, *expr).go_build()) return std::nullopt;
    return e;
  }
  if (const auto options = split_plus_build(line)) {
    if (!BuildExprParser(e, *options).plus_build()) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

// The nodes of `b` are put after those of `a`, and their operand indices move up by the size of
// `a`. For "linux" and "!cgo" the shift is 1: linux (0), cgo (1), Not(1) (2), and the new root
// And(0, 2) (3).
std::optional<BuildExpr> BuildExpr::both(const BuildExpr& a, const BuildExpr& b) {
  // With ">=" there is still room for the joining And node within kMaxExprNodes.
  if (a.nodes_.size() + b.nodes_.size() >= kMaxExprNodes) return std::nullopt;
  BuildExpr e = a;
  const auto shift = std::uint32_t(a.nodes_.size());
  for (Node n : b.nodes_) {
    if (n.op != Op::Tag) {
      n.x += shift;
      n.y += shift;
    }
    e.nodes_.push_back(std::move(n));
  }
  e.root_ = e.add({Op::And, a.root_, b.root_ + shift});
  return e;
}

bool BuildExpr::holds(const BuildCtx& ctx) const {
  return holds(ctx, root_);
}

bool BuildExpr::holds(const BuildCtx& ctx, std::uint32_t n) const {
  const Node& e = nodes_[n];
  switch (e.op) {
    case Op::Tag:
      return ctx.match_tag(e.tag);
    case Op::Not:
      return !holds(ctx, e.x);
    case Op::And: {
      const bool x = holds(ctx, e.x);
      return holds(ctx, e.y) && x;
    }
    case Op::Or: {
      const bool x = holds(ctx, e.x);
      return holds(ctx, e.y) || x;
    }
  }
  return false;
}

std::string BuildExpr::text() const {
  std::string out;
  write(root_, out);
  return out;
}

// Mixed operators get parentheses even where precedence makes them needless: Or(a, And(b, c)) is
// written "a || (b && c)". Chains of one operator get none: "a && b && c".
void BuildExpr::write(std::uint32_t n, std::string& out) const {
  const Node& e = nodes_[n];
  // An operand in parentheses when its operator binds less tightly, or is another one under `!`.
  const auto operand = [&](std::uint32_t c, bool parens) {
    if (parens) out += '(';
    write(c, out);
    if (parens) out += ')';
  };
  switch (e.op) {
    case Op::Tag:
      out += e.tag;
      return;
    case Op::Not:
      out += '!';
      operand(e.x, nodes_[e.x].op == Op::And || nodes_[e.x].op == Op::Or);
      return;
    case Op::And:
    case Op::Or: {
      const Op other = e.op == Op::And ? Op::Or : Op::And;
      operand(e.x, nodes_[e.x].op == other);
      out += e.op == Op::And ? " && " : " || ";
      operand(e.y, nodes_[e.y].op == other);
      return;
    }
  }
}

// De Morgan's laws applied down from `n` (negated when `negate`), so that only tags are negated.
std::uint32_t BuildExpr::push_not(std::uint32_t n, bool negate) {
  // Copies: add() may move the nodes.
  const Op op = nodes_[n].op;
  // The operands are read before the recursive calls for the same reason.
  const std::uint32_t ex = nodes_[n].x, ey = nodes_[n].y;
  switch (op) {
    case Op::Tag:
      // The tag's own node is reused as the operand. Nodes are only appended, so indices held by
      // callers stay valid, and replaced nodes stay behind unreachable.
      return negate ? add({Op::Not, n}) : n;
    case Op::Not:
      if (!negate && nodes_[ex].op == Op::Tag) return n;
      // Flipping `negate` cancels double negations: !(!a) comes back as a. For !(a || b) the flag
      // reaches the Or node, which yields And of !a and !b.
      return push_not(ex, !negate);
    case Op::And:
    case Op::Or: {
      const std::uint32_t x = push_not(ex, negate);
      const std::uint32_t y = push_not(ey, negate);
      return add({negate ? (op == Op::And ? Op::Or : Op::And) : op, x, y});
    }
  }
  return n;
}

// Separate "+build" lines are ANDed, so each operand of the top AND becomes a line: "(linux ||
// darwin) && !cgo" gives "// +build linux darwin" and "// +build !cgo". The result is none when an
// OR remains below an option's AND, as in "a || (b && (c || d))". The work is done on a copy, as
// push_not adds nodes.
std::optional<std::vector<std::string>> BuildExpr::plus_build_lines() const {
  BuildExpr e = *this;
  const std::uint32_t top = e.push_not(root_, false);
  // Flattens a chain of `op` into its operands, left to right. A node with another operator is one
  // operand by itself, so the result has at least one element.
  const auto split = [&](std::uint32_t n, Op op) {
    std::vector<std::uint32_t> out;
    const auto walk = [&](const auto& self, std::uint32_t m) -> void {
      if (e.nodes_[m].op == op) {
        self(self, e.nodes_[m].x);
        self(self, e.nodes_[m].y);
      } else {
        out.push_back(m);
      }
    };
    walk(walk, n);
    return out;
  };
  // An AND of ORs of ANDs of tags and negated tags.
  std::vector<std::vector<std::vector<std::uint32_t>>> lines;
  std::size_t max_or = 0;
  for (std::uint32_t any : split(top, Op::And)) {
    std::vector<std::vector<std::uint32_t>> ors;
    for (std::uint32_t all : split(any, Op::Or)) {
      std::vector<std::uint32_t> lits = split(all, Op::And);
      for (std::uint32_t l : lits)
        if (e.nodes_[l].op != Op::Tag && e.nodes_[l].op != Op::Not) return std::nullopt;
      ors.push_back(std::move(lits));
    }
    max_or = std::max(max_or, ors.size());
    lines.push_back(std::move(ors));
  }
  // Without any OR, one line of all the tags.
  if (max_or == 1) {
    // Here every line has exactly one option, so ors[0] exists. "a && b" becomes the single line
    // "// +build a,b" instead of two lines.
    std::vector<std::uint32_t> lits;
    for (const auto& ors : lines) lits.insert(lits.end(), ors[0].begin(), ors[0].end());
    lines = {{std::move(lits)}};
  }
  std::vector<std::string> out;
  for (const auto& ors : lines) {
    std::string line = "// +build";
    for (const auto& lits : ors) {
      line += ' ';
      for (std::size_t i = 0; i < lits.size(); ++i) {
        if (i > 0) line += ',';
        // After push_not a literal is a tag or a negated tag, so no blanks or parentheses get into
        // the option.
        e.write(lits[i], line);
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Tests the marker only; the expression behind it may still fail to parse.
bool is_go_build_line(std::string_view line) {
  return split_go_build(line).has_value();
}

bool is_plus_build_line(std::string_view line) {
  return split_plus_build(line).has_value();
}

namespace {

// The file's header as the go command reads it: the leading comments and blank lines up to the
// last blank line before the first text that is no comment (`plus_area`), and the "//go:build"
// lines anywhere before that text.
struct Header {
  // Both members are views into the scanned text and are valid only as long as it is.
  std::string_view plus_area;
  std::vector<std::string_view> go_build;
};

// In "// +build linux", a blank line and "package a", the blank line ends at byte 17, so
// `plus_area` is the first 17 bytes. Without the blank line `end` stays 0, and the "+build" line
// has no effect.
Header scan_header(std::string_view content) {
  Header h;
  std::size_t end = 0;
  std::string_view p = content;
  bool ended = false, in_slash_star = false;
  while (!p.empty()) {
    std::string_view line = p;
    if (const std::size_t nl = line.find('\n'); nl != std::string_view::npos) {
      line = p.substr(0, nl);
      p.remove_prefix(nl + 1);
    } else {
      p = {};
    }
    line = trim(line);
    if (line.empty() && !ended) {
      // `p` is already past this line, so `end` is the offset just after the blank line.
      end = content.size() - p.size();
      continue;
    }
    // A block comment sets this too. From then on blank lines no longer extend `plus_area`, which
    // therefore holds only "//" lines and blank ones, while "//go:build" lines are still
    // collected.
    if (!line.starts_with("//")) ended = true;
    // `in_slash_star` still has its value from the end of the line before, so a marker inside a
    // block comment is not counted.
    if (!in_slash_star && is_go_build_line(line)) h.go_build.push_back(line);
    bool stop = false;
    while (!line.empty()) {
      if (in_slash_star) {
        const std::size_t i = line.find("*/");
        if (i == std::string_view::npos) break;
        in_slash_star = false;
        line = trim(line.substr(i + 2));
        continue;
      }
      if (line.starts_with("//")) break;
      if (line.starts_with("/*")) {
        in_slash_star = true;
        line = trim(line.substr(2));
        continue;
      }
      stop = true;
      break;
    }
    if (stop) break;
  }
  h.plus_area = content.substr(0, end);
  return h;
}

}  // namespace

// Only the minor number is kept: "go1.21.3" and "1.21" both give 21, and "go1.22rc1" gives 22.
// Text without "1." or without a number that fits gives a default GoVersion.
GoVersion GoVersion::parse(std::string_view text) {
  text = trim(text);
  if (text.starts_with("go")) text.remove_prefix(2);
  if (!text.starts_with("1.")) return {};
  text.remove_prefix(2);
  int minor = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), minor);
  if (ec != std::errc() || ptr == text.data()) return {};
  return GoVersion{minor};
}

// The names are not checked against the lists above. An unknown one still matches as a tag, but
// not as a file-name suffix.
BuildCtx BuildCtx::target(std::string goos, std::string goarch, bool cgo, GoVersion toolchain) {
  BuildCtx c;
  c.goos = std::move(goos);
  c.goarch = std::move(goarch);
  c.cgo = cgo;
  c.toolchain = toolchain;
  // The register ABI experiments are on by default where the toolchain supports them.
  if (c.goarch == "amd64" || c.goarch == "arm64" || c.goarch == "ppc64" || c.goarch == "ppc64le" ||
      c.goarch == "riscv64")
    c.tool_tags = {"goexperiment.regabiwrappers", "goexperiment.regabiargs"};
  return c;
}

// The platform is the one this program was compiled for, chosen by the preprocessor; an
// unrecognized one counts as linux or amd64. Only the cgo setting is read at run time.
BuildCtx BuildCtx::host(GoVersion toolchain) {
#if defined(__ANDROID__)
  // Tested before __linux__, which Android compilers define as well.
  const char* os = "android";
#elif defined(__linux__)
  const char* os = "linux";
#elif defined(__APPLE__)
  const char* os = "darwin";
#elif defined(_WIN32)
  const char* os = "windows";
#elif defined(__FreeBSD__)
  const char* os = "freebsd";
#elif defined(__NetBSD__)
  const char* os = "netbsd";
#elif defined(__OpenBSD__)
  const char* os = "openbsd";
#elif defined(__DragonFly__)
  const char* os = "dragonfly";
#elif defined(_AIX)
  const char* os = "aix";
#elif defined(__sun)
  const char* os = "solaris";
#else
  const char* os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "amd64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "arm64";
#elif defined(__arm__)
  const char* arch = "arm";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  const char* arch = "ppc64le";
#elif defined(__powerpc64__)
  const char* arch = "ppc64";
#elif defined(__riscv) && __riscv_xlen == 64
  const char* arch = "riscv64";
#elif defined(__s390x__)
  const char* arch = "s390x";
#elif defined(__loongarch64)
  const char* arch = "loong64";
#elif defined(__mips64) && defined(__MIPSEL__)
  // The 64-bit cases come before __mips__, which is defined for 64-bit targets too.
  const char* arch = "mips64le";
#elif defined(__mips64)
  const char* arch = "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
  const char* arch = "mipsle";
#elif defined(__mips__)
  const char* arch = "mips";
#else
  const char* arch = "amd64";
#endif
  const char* cgo_env = std::getenv("CGO_ENABLED");
  // Only the exact value "0" turns cgo off; an unset variable leaves it on.
  const bool cgo = !(cgo_env && std::string_view(cgo_env) == "0");
  return target(os, arch, cgo, toolchain);
}

bool BuildCtx::match_tag(std::string_view name) const {
  if (cgo && name == "cgo") return true;
  if (name == goos || name == goarch || name == "gc") return true;
  // These implications go one way: an android target accepts "linux", but a linux target does not
  // accept "android".
  if (goos == "android" && name == "linux") return true;
  if (goos == "illumos" && name == "solaris") return true;
  if (goos == "ios" && name == "darwin") return true;
  if (name == "unix" && among(kUnixOs, goos)) return true;
  // The short name is looked up among `tool_tags` under its full one.
  if (name == "boringcrypto") name = "goexperiment.boringcrypto";
  for (const std::string& t : tool_tags)
    if (t == name) return true;
  if (name.starts_with("go1.")) {
    std::string_view n = name.substr(4);
    int minor = 0;
    const auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), minor);
    // The whole rest must be the number, so "go1.21" passes and "go1.21.3" does not. For "go1."
    // from_chars reports an error, and n.front() is not reached on the empty text.
    if (ec == std::errc() && ptr == n.data() + n.size() && minor >= 1 && n.front() != '0')
      return toolchain.at_least(minor);
  }
  return false;
}

bool good_os_arch_file(const BuildCtx& ctx, std::string_view name) {
  // Cut at the first dot, so "a_linux.pb.go" is still bound to linux.
  name = name.substr(0, name.find('.'));
  const std::size_t first = name.find('_');
  if (first == std::string_view::npos) return true;
  // The "_" itself stays, so the first part is empty. "linux_test.go" leaves only that empty part
  // once "test" is dropped, and is built everywhere, as "linux.go" is.
  name.remove_prefix(first);  // everything before the first "_" is ignored
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t us = name.find('_', start);
    parts.push_back(name.substr(start, us == std::string_view::npos ? us : us - start));
    if (us == std::string_view::npos) break;
    start = us + 1;
  }
  if (!parts.empty() && parts.back() == "test") parts.pop_back();
  const std::size_t n = parts.size();
  // The pair counts only in the order system, architecture. In "x_amd64_linux.go" just the last
  // part is tested, and "amd64" has no effect. match_tag rather than a comparison lets a "_linux"
  // file into an android build.
  if (n >= 2 && among(kKnownOs, parts[n - 2]) && among(kKnownArch, parts[n - 1]))
    return ctx.match_tag(parts[n - 1]) && ctx.match_tag(parts[n - 2]);
  if (n >= 1 && (among(kKnownOs, parts[n - 1]) || among(kKnownArch, parts[n - 1])))
    return ctx.match_tag(parts[n - 1]);
  return true;
}

bool constraint_holds(const BuildCtx& ctx, std::string_view text) {
  const Header h = scan_header(text);
  // Several "//go:build" lines exclude the file. A single one decides alone, whatever the "+build"
  // lines say, and excludes the file if it does not parse.
  if (h.go_build.size() > 1) return false;
  if (h.go_build.size() == 1) {
    const std::optional<BuildExpr> e = BuildExpr::parse(h.go_build.front());
    return e && e->holds(ctx);
  }
  bool holds = true;
  std::string_view p = h.plus_area;
  while (!p.empty()) {
    std::string_view line = p;
    if (const std::size_t nl = p.find('\n'); nl != std::string_view::npos) {
      line = p.substr(0, nl);
      p.remove_prefix(nl + 1);
    } else {
      p = {};
    }
    line = trim(line);
    if (!is_plus_build_line(line)) continue;
    // All "+build" lines must hold. One that does not parse is passed over, unlike a "//go:build"
    // line.
    if (const std::optional<BuildExpr> e = BuildExpr::parse(line); e && !e->holds(ctx))
      holds = false;
  }
  return holds;
}

// The name is tested first, so the text of a file with a foreign suffix is not scanned. Without
// cgo, a file that imports "C" is left out whatever its constraints say.
bool builds_file(const BuildCtx& ctx, std::string_view file_name, std::string_view text,
                 std::string_view pack_name, const std::vector<std::string>& imports) {
  if (!good_os_arch_file(ctx, file_name) || !constraint_holds(ctx, text)) return false;
  if (pack_name == "documentation") return false;
  if (!ctx.cgo && std::find(imports.begin(), imports.end(), "C") != imports.end()) return false;
  return true;
}

}  // namespace qelvish::go_lang
