#pragma once
// The build configuration: which files of a folder the go command builds, and which language
// version a module asks for.
//
// A file is built when its name's _GOOS / _GOARCH / _GOOS_GOARCH suffix (before an optional
// "_test") matches the target, its build constraint holds (the "//go:build" line of its header,
// or, when there is none, every "// +build" line of the header that ends at the last blank line
// before the package clause), it is no cgo file of a configuration without cgo, and its package
// clause does not name "documentation". The evaluation follows the go command's own rules; a
// constraint it cannot parse, or two "//go:build" lines, keep the file out, as the go command
// lists such a file among the invalid ones.
//
// BuildExpr is the one reader of constraint lines (Go's go/build/constraint): the build
// configuration evaluates it, and the printer writes the "//go:build" line and the "// +build"
// lines of a file from it, as gofmt does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvish::go_lang {

// A Go version as a go.mod `go` line or a toolchain names it ("1.19", "1.21.0", "go1.19.8").
// Only the minor number of Go 1 matters here; negative stands for an unknown version, which
// counts as the newest.
struct GoVersion {
  int minor = -1;

  static GoVersion parse(std::string_view text);
  bool known() const { return minor >= 0; }
  // True when the version is unknown or at least 1.`m`.
  bool at_least(int m) const { return minor < 0 || minor >= m; }
  friend bool operator==(const GoVersion&, const GoVersion&) = default;
};

struct BuildCtx {
  std::string goos;
  std::string goarch;
  bool cgo = true;
  // Release tags go1.1 ... go1.<minor> hold; an unknown toolchain holds every one.
  GoVersion toolchain;
  // Tags the toolchain adds for its default experiments ("goexperiment.regabiargs", ...).
  std::vector<std::string> tool_tags;

  // The system this process runs on, with cgo unless CGO_ENABLED=0 is set in the environment,
  // the given toolchain's release tags and the default experiment tags of the architecture.
  static BuildCtx host(GoVersion toolchain = {});
  // A configuration for another target (tool tags as the toolchain sets them by default).
  static BuildCtx target(std::string goos, std::string goarch, bool cgo, GoVersion toolchain = {});

  // Whether a build tag holds in this configuration.
  bool match_tag(std::string_view tag) const;
  friend bool operator==(const BuildCtx&, const BuildCtx&) = default;
};

// A build constraint: tags combined by `!`, `&&` and `||`, as the tree the line's syntax gives
// (binary operators associate to the left), so that it is written back as Go writes it.
class BuildExpr {
 public:
  // The expression of one comment line, "//go:build EXPR" or "// +build OPTIONS" (Go's
  // constraint.Parse); none for any other line and for a "//go:build" expression with a syntax
  // error (a double negation, a lone `&`, a missing operand or parenthesis). A "// +build" line
  // always has one: blank-separated options, any of which may hold, each a comma list of
  // (possibly negated) tags that must all hold; an invalid tag, and a line without options,
  // stand for "ignore". Expressions past a fixed size or nesting count as syntax errors.
  static std::optional<BuildExpr> parse(std::string_view line);
  // `a && b`, as the "// +build" lines of one header combine; none past the size limit.
  static std::optional<BuildExpr> both(const BuildExpr& a, const BuildExpr& b);

  bool holds(const BuildCtx& ctx) const;
  // The expression in the syntax of "//go:build" lines: `linux && (386 || amd64)`.
  std::string text() const;
  // "// +build" lines that together say the same (Go's constraint.PlusBuildLines: negations
  // pushed down to the tags, then an AND of ORs of ANDs of tags, one line for each OR); none when
  // the expression does not take that form.
  std::optional<std::vector<std::string>> plus_build_lines() const;

 private:
  enum class Op : std::uint8_t { Tag, Not, And, Or };
  struct Node {
    Op op;
    std::uint32_t x = 0, y = 0;  // operands (nodes_ indices); x alone for Not
    std::string tag;
  };
  friend class BuildExprParser;
  std::uint32_t add(Node n) {
    nodes_.push_back(std::move(n));
    return std::uint32_t(nodes_.size() - 1);
  }
  bool holds(const BuildCtx& ctx, std::uint32_t n) const;
  void write(std::uint32_t n, std::string& out) const;
  std::uint32_t push_not(std::uint32_t n, bool negate);

  std::vector<Node> nodes_;
  std::uint32_t root_ = 0;
};

// Whether a comment line is a "//go:build" / "// +build" line, whatever its expression.
bool is_go_build_line(std::string_view line);
bool is_plus_build_line(std::string_view line);

// The file-name rule alone: "x_linux.go", "x_amd64_test.go", "x_linux_amd64.go" are built only
// for that target; "linux.go" and names without a known suffix always are.
bool good_os_arch_file(const BuildCtx& ctx, std::string_view file_name);

// The header rule alone: whether the build constraint of a file's text holds.
bool constraint_holds(const BuildCtx& ctx, std::string_view text);

// Every rule: whether the go command builds the file in this configuration. `imports` are the
// file's import paths (an import of "C" makes it a cgo file).
bool builds_file(const BuildCtx& ctx, std::string_view file_name, std::string_view text,
                 std::string_view pack_name, const std::vector<std::string>& imports);

}  // namespace qelvish::go_lang
