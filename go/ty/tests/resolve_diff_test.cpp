// Differential test of the resolver against the Go toolchain's own type checker.
//
// A small Go program (testdata/resolve_refs, standard library only) type-checks a few standard
// library packages with go/types and prints, for every identifier that is not the selected name of
// a selector, the declaration it refers to. We parse the same files, resolve the package with every
// function body, map each identifier's declaration reference to a declaring position, and compare.
// Selected names of selectors and the keys of struct literals need the type checker and are left
// out on both sides.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "go/lang/parser/kinds.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/tests/resolve_diff_adapter.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ty {
namespace {

namespace fs = std::filesystem;
using go_lang::GoTokenKind;

// Standard-library packages compared: everyday code (strings, encoding/json, net/url), and code
// with labels, type switches, function literals, and generic types with methods (sync/atomic,
// crypto/elliptic).
const std::vector<std::string> kPacks = {
    "strings",     "encoding/json",   "net/url", "go/scanner", "text/template/parse",
    "sync/atomic", "crypto/elliptic",
};

// A place in a package: file index and byte offset.
using Pos = std::pair<int, std::uint32_t>;

std::string pos_text(Pos p) {
  return fmt::format("{}:{}", p.first, p.second);
}

// One package as go/types sees it (the helper's output).
struct GoRefs {
  std::string path, name;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> imports;  // path, package name
  std::map<std::string, std::string, std::less<>> scope;     // package-level name -> "f:off"
  std::map<std::pair<std::string, std::string>, std::string> tparams;  // (type, param) -> "f:off"
  std::map<Pos, std::string> uses;                                     // identifier -> target
  std::set<Pos> defs;
  std::vector<std::string> errors;
};

std::expected<Pos, std::string> parse_pos(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string(s));
  try {
    return Pos{std::stoi(std::string(s.substr(0, colon))),
               static_cast<std::uint32_t>(std::stoul(std::string(s.substr(colon + 1))))};
  } catch (const std::exception&) {
    return std::unexpected(std::string(s));
  }
}

std::expected<std::vector<GoRefs>, std::string> parse_helper_output(const std::string& text) {
  std::vector<GoRefs> out;
  std::istringstream in(text);
  std::string line;
  GoRefs* cur = nullptr;
  auto bad = [&](std::string_view why) {
    return std::unexpected(fmt::format("unexpected helper line ({}): {}", why, line));
  };
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word, a, b, c;
    ls >> word;
    if (word == "pack") {
      cur = &out.emplace_back();
      ls >> cur->path >> cur->name;
      continue;
    }
    if (!cur) return bad("before any pack");
    if (word == "file") {
      ls >> a >> b;
      if (std::to_string(cur->files.size()) != a) return bad("file index");
      cur->files.push_back(b);
    } else if (word == "import") {
      ls >> a >> b;
      cur->imports.emplace_back(a, b);
    } else if (word == "scope") {
      ls >> a >> b;
      cur->scope[a] = b;
    } else if (word == "tparam") {
      ls >> a >> b >> c;
      cur->tparams[{a, b}] = c;
    } else if (word == "use" || word == "def") {
      ls >> a >> b;
      auto p = parse_pos(a);
      if (!p) return bad("position");
      if (word == "use")
        cur->uses[*p] = b;
      else
        cur->defs.insert(*p);
    } else if (word == "error") {
      cur->errors.push_back(line.substr(6));
    } else if (word == "end") {
      cur = nullptr;
    } else {
      return bad("unknown");
    }
  }
  if (cur) return std::unexpected("helper output ends inside package " + cur->path);
  return out;
}

// Runs the helper once over every package of kPacks; empty when the Go toolchain is missing.
const std::expected<std::vector<GoRefs>, std::string>& go_refs() {
  static const std::expected<std::vector<GoRefs>, std::string> refs =
      []() -> std::expected<std::vector<GoRefs>, std::string> {
    if (test_support::goroot().empty()) return std::vector<GoRefs>{};
    auto text = test_support::run_go_helper(
        std::string(QELVISH_SOURCE_DIR) + "/go/ty/tests/testdata/resolve_refs/main.go", kPacks);
    if (!text) return std::unexpected(text.error());
    return parse_helper_output(*text);
  }();
  return refs;
}

// The package as we see it: its files parsed, the stubs of its imports (empty ones, with the
// package names go/types reported), and the resolution with every body.
class OurSide {
 public:
  explicit OurSide(const GoRefs& g) : g_(g) {
    universe_ = build_universe();
    provider_.add(universe_);
    for (const auto& [path, name] : g.imports) provider_.add(testing::empty_stub(name, path));
    std::vector<go_lang::GoFile> files;
    for (std::size_t i = 0; i < g.files.size(); ++i) {
      const std::string url = "file://" + g.files[i];
      url_index_[url] = static_cast<int>(i);
      files.push_back(go_lang::GoFile::make(
          *url::Url::parse(url), core::make_shared_str(test_support::read_file(g.files[i]))));
    }
    pack_.emplace(go_lang::GoPack::make({g.path, GoPackKind::Prod}, g.name, std::move(files)));
    for (const auto& f : pack_->files())
      roots_.emplace(url_index_.at(std::string(f.url().as_str())), f.ast());
    resolved_.emplace(testing::resolve_with_bodies(*pack_, provider_));
  }

  const core::RawNode& root(int file) const { return roots_.at(file); }
  const std::map<int, core::RawNode>& roots() const { return roots_; }

  // The target of an identifier token in the helper's notation; "unresolved" when the resolver
  // recorded none.
  std::string target_of(const core::RawNode& tok) const {
    auto r = resolved_->decl_of(tok);
    return r ? target(*r) : "unresolved";
  }

 private:
  std::string pack_level(const BasicPackId<std::string_view>& pid, std::string_view name) const {
    if (pid.path == kBuiltinPath) return fmt::format("universe:{}", name);
    if (pid.path != g_.path) return fmt::format("ext:{}.{}", pid.path, name);
    auto it = g_.scope.find(name);
    return it == g_.scope.end() ? fmt::format("missing:{}", name) : it->second;
  }

  // The declaring identifier of a local declaration: the node itself when it is a token, else the
  // first identifier token below it spelled `name` (a type spec, a type parameter, a label).
  std::string local(const url::Url& url, core::NodeId id, std::string_view name) const {
    auto f = url_index_.find(std::string(url.as_str()));
    if (f == url_index_.end()) return fmt::format("foreign:{}", url.as_str());
    const core::RawTree& t = roots_.at(f->second).tree();
    if (id.raw >= t.node_count()) return "bad-node";
    if (!t.is_token(id)) {
      for (const core::RawNode& n :
           core::RawNode(roots_.at(f->second).shared_tree(), id).descendants())
        if (n.is_token_of(go_lang::raw(GoTokenKind::Id)) && n.tree().token_text(n.id()) == name) {
          id = n.id();
          break;
        }
    }
    return pos_text({f->second, t.abs_start(id)});
  }

  std::string ty_target(const TyTarget& t, std::string_view name) const {
    return std::visit(
        [&](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, TyTarget::QName>) {
            return pack_level(v.pid, v.name);
          } else if constexpr (std::is_same_v<V, TyTarget::QNameTyVar>) {
            auto it = g_.tparams.find({std::string(v.decl_name), std::string(v.name)});
            return it == g_.tparams.end() ? fmt::format("missing-tparam:{}.{}", v.decl_name, v.name)
                                          : it->second;
          } else if constexpr (std::is_same_v<V, TyTarget::Anon>) {
            return "anon";
          } else {
            return local(v.url, v.id, name);
          }
        },
        t.v);
  }

  std::string target(const RefTarget& r) const {
    return std::visit(
        [&](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, RefTarget::Var>) {
            return std::visit(
                [&](const auto& t) -> std::string {
                  using T = std::decay_t<decltype(t)>;
                  if constexpr (std::is_same_v<T, VarTarget::Pack>)
                    return fmt::format("pkg:{}", t.path);
                  else if constexpr (std::is_same_v<T, VarTarget::QName>)
                    return pack_level(t.pid, t.name);
                  else if constexpr (std::is_same_v<T, VarTarget::Local>)
                    return local(t.url, t.id, v.name);
                  else
                    return "blank";
                },
                v.target.v);
          } else if constexpr (std::is_same_v<V, RefTarget::Field>) {
            return fmt::format("field:{}", v.name);
          } else if constexpr (std::is_same_v<V, RefTarget::Func>) {
            return pack_level(v.pid, v.name);
          } else if constexpr (std::is_same_v<V, RefTarget::Method>) {
            return fmt::format("method:{}", v.name);
          } else if constexpr (std::is_same_v<V, RefTarget::Label>) {
            return local(v.url, v.id, v.name);
          } else {
            return ty_target(v.target, v.name);
          }
        },
        r.v);
  }

  const GoRefs& g_;
  std::shared_ptr<const Stub> universe_;
  testing::MapProvider provider_;
  std::map<std::string, int> url_index_;
  std::optional<go_lang::GoPack> pack_;
  std::map<int, core::RawNode> roots_;
  std::optional<testing::ResolvedPack> resolved_;
};

// Line and column (1-based) of a byte offset, and the text of that line.
std::string describe(const core::RawNode& root, std::uint32_t off) {
  const std::string text = root.text_string();
  std::uint32_t line = 1, start = 0;
  for (std::uint32_t i = 0; i < off && i < text.size(); ++i)
    if (text[i] == '\n') ++line, start = i + 1;
  auto end = text.find('\n', off);
  if (end == std::string::npos) end = text.size();
  return fmt::format("{}:{}: {}", line, off - start + 1, text.substr(start, end - start));
}

std::string file_name(const GoRefs& g, int file) {
  return fs::path(g.files.at(file)).filename().string();
}

// A "file:offset" target as file name, line and column; other targets as they are.
std::string readable(const GoRefs& g, const OurSide& ours, const std::string& target) {
  auto p = parse_pos(target);
  if (!p || p->first < 0 || static_cast<std::size_t>(p->first) >= g.files.size()) return target;
  const std::string where = describe(ours.root(p->first), p->second);
  return file_name(g, p->first) + ":" + where.substr(0, where.find(':', where.find(':') + 1));
}

struct Tally {
  std::size_t compared = 0, agreed = 0, fields = 0, recorded_on_defs = 0;
  std::vector<std::string> disagreements, def_records;
};

// Compares one package; `shown` caps each list of examples.
Tally compare(const GoRefs& g, const OurSide& ours, std::size_t shown) {
  Tally t;
  std::map<Pos, std::pair<std::string, core::RawNode>> mine;
  for (const auto& [file, root] : ours.roots())
    for (const core::RawNode& n : root.descendants())
      if (n.is_token_of(go_lang::raw(GoTokenKind::Id)))
        mine.emplace(Pos{file, n.offset()}, std::pair{ours.target_of(n), n});
  auto example = [&](Pos pos, std::string_view what) {
    auto it = mine.find(pos);
    const std::string name = it == mine.end() ? "?" : it->second.second.text_string();
    return fmt::format("{} {}:{} `{}`: {}", g.path, file_name(g, pos.first),
                       describe(ours.root(pos.first), pos.second), name, what);
  };
  for (const auto& [pos, want] : g.uses) {
    if (want.starts_with("field:")) {
      ++t.fields;
      continue;
    }
    ++t.compared;
    auto it = mine.find(pos);
    const std::string got = it == mine.end() ? "no-identifier-token" : it->second.first;
    if (got == want) {
      ++t.agreed;
      continue;
    }
    const std::string what =
        fmt::format("go/types {}, resolver {}", readable(g, ours, want), readable(g, ours, got));
    if (t.disagreements.size() < shown) t.disagreements.push_back(example(pos, what));
  }
  // Declaring identifiers get no record; a blank identifier on the left of `:=` in a function's
  // own scope is the exception, a use of the blank name the function scope binds.
  for (const Pos& d : g.defs) {
    auto it = mine.find(d);
    if (it == mine.end() || it->second.first == "unresolved" || it->second.first == "blank")
      continue;
    ++t.recorded_on_defs;
    if (t.def_records.size() < shown)
      t.def_records.push_back(
          example(d, "declares; resolver records " + readable(g, ours, it->second.first)));
  }
  return t;
}

TEST(ResolveDiff, HelperOutputParses) {
  // The reader refuses what it does not know instead of silently comparing less.
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"pack a a\nfile 0 /x/a.go\nuse 0:5 universe:int\ndef 0:1\nend\n", true},
      {"use 0:5 universe:int\n", false},                // before any package
      {"pack a a\nfile 1 /x/a.go\nend\n", false},       // index out of order
      {"pack a a\nuse 05 universe:int\nend\n", false},  // no colon
      {"pack a a\nfrob\nend\n", false},
      {"pack a a\nfile 0 /x/a.go\n", false},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(parse_helper_output(c.text).has_value(), c.ok) << c.text;
  auto one = parse_helper_output(cases[0].text);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].uses.at(Pos{0, 5}), "universe:int");
  EXPECT_TRUE((*one)[0].defs.contains(Pos{0, 1}));
}

TEST(ResolveDiff, AgreesWithGoTypes) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const auto& refs = go_refs();
  ASSERT_TRUE(refs) << refs.error();
  ASSERT_EQ(refs->size(), kPacks.size());
  Tally all;
  std::vector<std::string> examples;
  for (const GoRefs& g : *refs) {
    EXPECT_TRUE(g.errors.empty()) << g.path << ": go/types reports " << g.errors.front();
    OurSide ours(g);
    const Tally t = compare(g, ours, 20);
    std::printf("%-20s %5zu uses, %5zu agree (%6.2f%%); struct literal keys skipped %3zu\n",
                g.path.c_str(), t.compared, t.agreed,
                t.compared ? 100.0 * static_cast<double>(t.agreed) / static_cast<double>(t.compared)
                           : 100.0,
                t.fields);
    all.compared += t.compared;
    all.agreed += t.agreed;
    all.recorded_on_defs += t.recorded_on_defs;
    for (const auto* list : {&t.disagreements, &t.def_records})
      examples.insert(examples.end(), list->begin(), list->end());
  }
  for (const auto& s : examples) std::printf("  %s\n", s.c_str());
  ASSERT_GT(all.compared, 10'000u);  // the helper's output was read, not lost on the way
  const double share = static_cast<double>(all.agreed) / static_cast<double>(all.compared);
  std::printf("total: %zu of %zu agree (%.3f%%)\n", all.agreed, all.compared, 100.0 * share);
  EXPECT_EQ(all.agreed, all.compared);
  EXPECT_EQ(all.recorded_on_defs, 0u) << "declaring identifiers recorded as references";
}

}  // namespace
}  // namespace qelvish::go_ty
