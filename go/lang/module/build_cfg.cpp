#include "go/lang/module/build_cfg.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

namespace qelvish::go_lang {

namespace {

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

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Letters (any non-ASCII byte counts as part of one), digits, "_" and ".".
bool is_tag_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || u >= 0x80;
}

// The expression of a "//go:build" or "// +build" line: the text after the marker, which must be
// followed by white space or end the line; none for any other line.
std::optional<std::string_view> after_marker(std::string_view line, std::string_view marker,
                                             bool space_after_slashes) {
  line = trim(line);
  if (!line.starts_with("//")) return std::nullopt;
  std::string_view rest = line.substr(2);
  if (space_after_slashes) rest = trim(rest);
  if (!rest.starts_with(marker)) return std::nullopt;
  rest.remove_prefix(marker.size());
  const std::string_view t = trim(rest);
  if (!rest.empty() && t.size() == rest.size()) return std::nullopt;
  return t;
}

// A "//go:build" expression: `||` over `&&` over `!` over parentheses and tags, evaluated as
// it is parsed. A syntax error (double negation, a lone "&", a missing operand or parenthesis)
// leaves `ok` false.
class ExprEval {
 public:
  ExprEval(const BuildCtx& ctx, std::string_view s) : ctx_(ctx), s_(s) {}

  std::optional<bool> run() {
    const bool v = or_expr();
    if (!tok_.empty()) ok_ = false;
    if (!ok_) return std::nullopt;
    return v;
  }

 private:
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
      if (s_.size() < 2 || s_[1] != c) {
        ok_ = false;
        tok_ = {};
        s_ = {};
        return;
      }
      tok_ = s_.substr(0, 2);
      s_.remove_prefix(2);
      return;
    }
    std::size_t i = 0;
    while (i < s_.size() && is_tag_char(s_[i])) ++i;
    if (i == 0) {
      ok_ = false;
      tok_ = {};
      s_ = {};
      return;
    }
    tok_ = s_.substr(0, i);
    s_.remove_prefix(i);
    is_tag_ = true;
  }

  bool or_expr() {
    bool v = and_expr();
    while (tok_ == "||") v = and_expr() || v;
    return v;
  }
  bool and_expr() {
    bool v = not_expr();
    while (tok_ == "&&") v = not_expr() && v;
    return v;
  }
  bool not_expr() {
    lex();
    if (tok_ == "!") {
      lex();
      if (tok_ == "!") ok_ = false;
      return !atom();
    }
    return atom();
  }
  bool atom() {
    if (tok_ == "(") {
      const bool v = or_expr();
      if (tok_ != ")") {
        ok_ = false;
        return false;
      }
      lex();
      return v;
    }
    if (!is_tag_) {
      ok_ = false;
      return false;
    }
    const bool v = ctx_.match_tag(tok_);
    lex();
    return v;
  }

  const BuildCtx& ctx_;
  std::string_view s_;
  std::string_view tok_;
  bool is_tag_ = false;
  bool ok_ = true;
};

bool is_valid_tag(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), is_tag_char);
}

// A "// +build" expression: blank-separated options, any of which may hold, each a comma list of
// (possibly negated) tags that must all hold; an invalid tag stands for "ignore".
bool plus_build_holds(const BuildCtx& ctx, std::string_view expr) {
  bool any_option = false, result = false;
  while (!expr.empty()) {
    while (!expr.empty() && is_space(expr.front())) expr.remove_prefix(1);
    if (expr.empty()) break;
    std::size_t end = 0;
    while (end < expr.size() && !is_space(expr[end])) ++end;
    std::string_view option = expr.substr(0, end);
    expr.remove_prefix(end);
    any_option = true;
    bool all = true;
    for (;;) {
      const std::size_t comma = option.find(',');
      std::string_view lit = option.substr(0, comma);
      bool v;
      if (lit.starts_with("!!") || lit == "!") {
        v = ctx.match_tag("ignore");
      } else {
        const bool neg = lit.starts_with("!");
        if (neg) lit.remove_prefix(1);
        v = ctx.match_tag(is_valid_tag(lit) ? lit : std::string_view("ignore"));
        if (neg) v = !v;
      }
      all = all && v;
      if (comma == std::string_view::npos) break;
      option.remove_prefix(comma + 1);
    }
    result = result || all;
  }
  return any_option ? result : ctx.match_tag("ignore");
}

// The file's header as the go command reads it: the leading comments and blank lines up to the
// last blank line before the first text that is no comment (`plus_area`), and the "//go:build"
// lines anywhere before that text.
struct Header {
  std::string_view plus_area;
  std::vector<std::string_view> go_build;
};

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
      end = content.size() - p.size();
      continue;
    }
    if (!line.starts_with("//")) ended = true;
    if (!in_slash_star && after_marker(line, "go:build", false)) h.go_build.push_back(line);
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

BuildCtx BuildCtx::host(GoVersion toolchain) {
#if defined(__ANDROID__)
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
  const bool cgo = !(cgo_env && std::string_view(cgo_env) == "0");
  return target(os, arch, cgo, toolchain);
}

bool BuildCtx::match_tag(std::string_view name) const {
  if (cgo && name == "cgo") return true;
  if (name == goos || name == goarch || name == "gc") return true;
  if (goos == "android" && name == "linux") return true;
  if (goos == "illumos" && name == "solaris") return true;
  if (goos == "ios" && name == "darwin") return true;
  if (name == "unix" && among(kUnixOs, goos)) return true;
  if (name == "boringcrypto") name = "goexperiment.boringcrypto";
  for (const std::string& t : tool_tags)
    if (t == name) return true;
  if (name.starts_with("go1.")) {
    std::string_view n = name.substr(4);
    int minor = 0;
    const auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), minor);
    if (ec == std::errc() && ptr == n.data() + n.size() && minor >= 1 && n.front() != '0')
      return toolchain.at_least(minor);
  }
  return false;
}

bool good_os_arch_file(const BuildCtx& ctx, std::string_view name) {
  name = name.substr(0, name.find('.'));
  const std::size_t first = name.find('_');
  if (first == std::string_view::npos) return true;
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
  if (n >= 2 && among(kKnownOs, parts[n - 2]) && among(kKnownArch, parts[n - 1]))
    return ctx.match_tag(parts[n - 1]) && ctx.match_tag(parts[n - 2]);
  if (n >= 1 && (among(kKnownOs, parts[n - 1]) || among(kKnownArch, parts[n - 1])))
    return ctx.match_tag(parts[n - 1]);
  return true;
}

bool constraint_holds(const BuildCtx& ctx, std::string_view text) {
  const Header h = scan_header(text);
  if (h.go_build.size() > 1) return false;
  if (h.go_build.size() == 1) {
    const std::optional<bool> v =
        ExprEval(ctx, *after_marker(h.go_build.front(), "go:build", false)).run();
    return v.value_or(false);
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
    if (auto expr = after_marker(line, "+build", true))
      if (!plus_build_holds(ctx, *expr)) holds = false;
  }
  return holds;
}

bool builds_file(const BuildCtx& ctx, std::string_view file_name, std::string_view text,
                 std::string_view pack_name, const std::vector<std::string>& imports) {
  if (!good_os_arch_file(ctx, file_name) || !constraint_holds(ctx, text)) return false;
  if (pack_name == "documentation") return false;
  if (!ctx.cgo && std::find(imports.begin(), imports.end(), "C") != imports.end()) return false;
  return true;
}

}  // namespace qelvish::go_lang
