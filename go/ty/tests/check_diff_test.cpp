// Differential test of the type checker against the Go toolchain's own type checker.
//
// A small Go program (testdata/check_types, standard library only) type-checks a few standard
// library packages with go/types and prints, for every identifier and selector expression, every
// operation that gives a value which is no constant (so untyped ones show the type their context
// gives them) and every method signature of an interface type, its type as Go text. We build the
// stubs of those packages and of everything they import (in import order, over the same files),
// check every declaration of the named packages, read the type of each such node, write it as Go
// text and compare.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "go/lang/ast/typed.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/rel/alias.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "go/ty/tests/fixtures.hpp"
#include "go/ty/ty/copy.hpp"
#include "go/ty/ty/import_map.hpp"
#include "go/ty/ty/text.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_ty {
namespace check_diff_tests {
namespace {

namespace fs = std::filesystem;
using go_lang::GoNodeKind;

const std::vector<std::string> kPacks = {
    "strings",         "bytes",          "sort",           "strconv",
    "container/list",  "text/tabwriter", "encoding/json",  "unicode/utf16",
    "errors",          "bufio",          "unicode/utf8",   "path",
    "encoding/base64", "net/url",        "container/heap", "text/template/parse",
    "go/scanner",
};

// (file index, start offset, end offset)
using Span = std::tuple<int, std::uint32_t, std::uint32_t>;

struct GoExpr {
  char mode = 'v';  // 't': a type expression
  std::string ty;
};

// One package as the helper prints it.
struct GoPackTys {
  std::string path, name;
  bool named = false;
  std::vector<std::string> files;
  std::map<Span, GoExpr> exprs;
  std::vector<std::string> errors;
};

std::expected<std::vector<GoPackTys>, std::string> parse_helper_output(const std::string& text) {
  std::vector<GoPackTys> out;
  std::istringstream in(text);
  std::string line;
  GoPackTys* cur = nullptr;
  auto bad = [&](std::string_view why) {
    return std::unexpected(fmt::format("unexpected helper line ({}): {}", why, line));
  };
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "pack") {
      cur = &out.emplace_back();
      int named = -1;
      ls >> cur->path >> cur->name >> named;
      if (named != 0 && named != 1) return bad("pack");
      cur->named = named == 1;
      continue;
    }
    if (!cur) return bad("before any pack");
    if (word == "file") {
      std::string idx, path;
      ls >> idx >> path;
      if (std::to_string(cur->files.size()) != idx || path.empty()) return bad("file index");
      cur->files.push_back(path);
    } else if (word == "e") {
      int file = -1;
      long long start = -1, end = -1;
      std::string mode;
      ls >> file >> start >> end >> mode;
      if (!ls || file < 0 || static_cast<std::size_t>(file) >= cur->files.size() || start < 0 ||
          end < start || (mode != "t" && mode != "v"))
        return bad("expression");
      std::string ty;
      std::getline(ls, ty);
      if (ty.size() < 2 || ty[0] != ' ') return bad("type");
      cur->exprs[{file, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)}] =
          GoExpr{mode[0], ty.substr(1)};
    } else if (word == "error") {
      cur->errors.push_back(line.size() > 6 ? line.substr(6) : "");
    } else if (word == "end") {
      cur = nullptr;
    } else {
      return bad("unknown");
    }
  }
  if (cur) return std::unexpected("helper output ends inside package " + cur->path);
  return out;
}

const std::expected<std::vector<GoPackTys>, std::string>& go_tys() {
  static const std::expected<std::vector<GoPackTys>, std::string> tys =
      []() -> std::expected<std::vector<GoPackTys>, std::string> {
    // GOPATH mode: the standard library is read as plain packages.
    auto text = test_support::run_go_helper(
        std::string(QELVISH_SOURCE_DIR) + "/go/ty/tests/testdata/check_types/main.go", kPacks,
        "GO111MODULE=off GOFLAGS=");
    if (!text) return std::unexpected(text.error());
    return parse_helper_output(*text);
  }();
  return tys;
}

// Byte and rune are written by their aliased names on both sides.
std::string normalise(std::string s) {
  auto word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  };
  for (auto [from, to] :
       {std::pair<std::string_view, std::string_view>{"byte", "uint8"}, {"rune", "int32"}}) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
      if (s.compare(i, from.size(), from) == 0 && (i == 0 || !word_char(s[i - 1])) &&
          (i + from.size() == s.size() || !word_char(s[i + from.size()]))) {
        out += to;
        i += from.size();
      } else {
        out += s[i++];
      }
    }
    s = std::move(out);
  }
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

struct Tally {
  std::size_t compared = 0, agreed = 0, context_typed = 0;
  // class -> (count, examples)
  std::map<std::string, std::pair<std::size_t, std::vector<std::string>>> classes;
  void add(const std::string& cls, std::string example) {
    auto& [n, ex] = classes[cls];
    ++n;
    if (ex.size() < 3) ex.push_back(std::move(example));
  }
};

// The first word of a type text: its kind of type, for grouping.
std::string ty_shape(std::string_view t) {
  if (t.starts_with("func")) return "func";
  if (t.starts_with("*")) return "pointer";
  if (t.starts_with("[]")) return "slice";
  if (t.starts_with("[")) return "array";
  if (t.starts_with("map[")) return "map";
  if (t.starts_with("chan") || t.starts_with("<-chan")) return "chan";
  if (t.starts_with("struct")) return "struct";
  if (t.starts_with("interface")) return "interface";
  if (t.starts_with("(")) return "tuple";
  if (t.find('.') != std::string_view::npos) return "named";
  return "basic";
}

// The nodes compared: identifiers, selectors, operations and method signatures.
bool compared_kind(const core::RawNode& n) {
  if (n.is_token()) return false;
  const auto k = n.kind();
  if (k.is_composite(go_lang::raw(GoNodeKind::IdExpr)) ||
      k.is_composite(go_lang::raw(GoNodeKind::SelExpr)) ||
      k.is_composite(go_lang::raw(GoNodeKind::FuncSign)))
    return true;
  using V = go_lang::ExprVariant;
  const V v = go_lang::Expr<core::RawNode>::variant_of(k);
  return v == V::Bin || v == V::Unary || v == V::Parens;
}

std::string kind_name(const core::RawNode& n) {
  if (n.kind().is_composite(go_lang::raw(GoNodeKind::IdExpr))) return "identifier";
  if (n.kind().is_composite(go_lang::raw(GoNodeKind::SelExpr))) return "selector";
  if (n.kind().is_composite(go_lang::raw(GoNodeKind::FuncSign))) return "method signature";
  return "operation";
}

class Checked {
 public:
  using Checker = TyChecker<core::SharedLayer, StubBuildClient>;

  // Builds the stubs of every package in order; keeps the checkers of the named ones, with
  // every declaration checked.
  explicit Checked(const std::vector<GoPackTys>& packs) {
    prov_.add(build_universe());
    for (const auto& g : packs) {
      std::vector<go_lang::GoFile> files;
      for (const auto& f : g.files) {
        auto url = url::Url::parse("file://" + f);
        if (!url) continue;
        files.push_back(go_lang::GoFile::make(std::move(*url),
                                              core::make_shared_str(test_support::read_file(f))));
      }
      auto pack = go_lang::GoPack::make({g.path, GoPackKind::Prod}, g.name, std::move(files));
      names_[GoPackId{g.path, GoPackKind::Prod}] = g.path;
      auto cx = build_pack_stub<core::SharedLayer, StubBuildClient>(pack, prov_, true);
      if (g.named) {
        for (const auto& f : pack.files()) {
          const core::RawNode root = f.ast();
          for (auto d = root.first_child(); d; d = d->next_sibling())
            cx->check_decl_on_demand(core::RawRef(*d));
        }
      }
      if (g.named) {
        // The checker keeps its builder; importers get a frozen copy.
        prov_.add(freeze_copy(*cx));
        checked_.emplace(g.path, std::pair{pack, std::move(cx)});
      } else {
        prov_.add(freeze(std::move(cx->stub)));
      }
    }
  }

  // Compares the types of one named package.
  Tally compare(const GoPackTys& g) {
    Tally t;
    auto it = checked_.find(g.path);
    if (it == checked_.end()) return t;
    auto& [pack, cx] = it->second;
    std::map<std::string, int> file_index;
    for (std::size_t i = 0; i < g.files.size(); ++i) file_index["file://" + g.files[i]] = int(i);
    std::map<Span, core::RawNode> nodes;
    for (const auto& f : pack.files()) {
      const int fi = file_index.at(std::string(f.url().as_str()));
      const core::RawNode root = f.ast();
      for (const core::RawNode& n : root.descendants())
        if (compared_kind(n)) nodes.emplace(Span{fi, n.offset(), n.offset() + n.len()}, n);
    }
    const auto q = PackQualifier::imports(names_);
    for (const auto& [span, want] : g.exprs) {
      ++t.compared;
      const std::string mode = want.mode == 't' ? "type expr" : "expr";
      const std::string go_ty = normalise(want.ty);
      auto where = [&](const std::string& ours) {
        const auto& [fi, start, end] = span;
        return fmt::format("{}:{}+{} want `{}` got `{}`", fs::path(g.files[fi]).filename().string(),
                           start, end - start, go_ty, ours);
      };
      auto n = nodes.find(span);
      if (n == nodes.end()) {
        t.add(mode + ": no such node", where(""));
        continue;
      }
      const std::string kind = kind_name(n->second);
      auto ty = cx->node_ty(core::RawRef(n->second));
      if (want.mode == 't') {
        // A type expression: the type it denotes. Inside expressions the checker keeps it as a
        // type value; elsewhere it is converted, as the checker converts declared types.
        if (ty) {
          const TyData d = cx->table.data_of(*ty);
          if (const auto* c = d.get_if<TyData::TyConst>()) ty = c->ty;
        } else {
          auto conv = cx->conv_ctx();
          ty =
              expand_aliases_fresh(*cx, ty_from_node(conv, std::optional(core::RawRef(n->second))));
        }
      }
      if (!ty) {
        t.add(fmt::format("{} {}: no type recorded", mode, kind), where("-"));
        continue;
      }
      const TyTable& tab = cx->table;
      const TyData d = tab.data_of(*ty);
      if (const auto* e = d.get_if<TyData::Err>()) {
        std::string msg(e->msg.substr(0, e->msg.find_first_of(":\n")));
        if (msg.size() > 40) msg = msg.substr(0, 40);
        t.add(fmt::format("{} {}: error type \"{}\"", mode, kind, msg), where(std::string(e->msg)));
        continue;
      }
      std::string ours;
      if (!write_ty_as_go(tab, *ty, q, ours)) {
        const std::string debug = ty_debug_string(tab, *ty);
        t.add(fmt::format(
                  "{} {}: not writable as Go{}", mode, kind,
                  debug.find("arr(None") != std::string::npos ? " (array length unknown)" : ""),
              where(debug));
        continue;
      }
      ours = normalise(ours);
      if (ours == go_ty) {
        ++t.agreed;
        continue;
      }
      // go/types records an untyped constant operand with the type its context converts it to;
      // the checker keeps the constant's own untyped type (constant names are compared by their
      // declared types, so this class holds operands that are no constant name).
      const auto [plain, cnst] = tab.data_of_with_cnst(*ty);
      if (cnst != kNoConst && plain.is<TyData::Untyped>()) {
        ++t.context_typed;
        t.add(fmt::format("{} {}: untyped constant typed by its context", mode, kind), where(ours));
        continue;
      }
      t.add(fmt::format("{} {}: different {} type", mode, kind, ty_shape(go_ty)), where(ours));
    }
    return t;
  }

 private:
  // The frozen copy of a checker's stub (the checker keeps its builder).
  static std::shared_ptr<const Stub> freeze_copy(const Checker& cx) {
    StubBuilder b(std::string(cx.stub.pack_name()), cx.stub.pack_id());
    // Freezing copies every entry into a fresh table; a builder is moved, so copy it entry by
    // entry through the public interface.
    TyTable& t = b.table_mut();
    const TyTable& src = cx.stub.table();
    for (const auto& e : cx.stub.tys()) b.insert_ty(e.name, copy_generic(src, e.decl, t));
    for (const auto& e : cx.stub.aliases()) b.insert_alias(e.name, copy_generic(src, e.decl, t));
    for (const auto& e : cx.stub.vars_consts())
      b.insert_var_const(e.name, copy_ty(src, e.ty, t), e.is_const, e.value);
    for (const auto& e : cx.stub.funcs()) b.insert_func(e.name, copy_sign(src, e.func.sign, t));
    for (std::string_view ty : cx.stub.method_tys())
      for (const auto& m : cx.stub.methods_of_ty(ty))
        b.insert_method(ty, m.recv_name, m.name, m.ptr, copy_sign(src, m.sign, t));
    return freeze(std::move(b));
  }

  testing::MapProvider prov_;
  ImportMap names_;
  std::map<std::string, std::pair<go_lang::GoPack, std::unique_ptr<Checker>>> checked_;
};

TEST(CheckDiff, HelperOutputParses) {
  // The reader refuses what it does not know instead of silently comparing less.
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"pack a a 1\nfile 0 /x/a.go\ne 0 5 8 v []int\nend\n", true},
      {"pack a a 1\nfile 0 /x/a.go\ne 0 5 8 t interface {\\n\\tM()\\n}\nend\n", true},
      {"e 0 5 8 v int\n", false},                                   // before any package
      {"pack a a\nend\n", false},                                   // no named flag
      {"pack a a 1\nfile 1 /x/a.go\nend\n", false},                 // index out of order
      {"pack a a 1\nfile 0 /x/a.go\ne 1 5 8 v int\nend\n", false},  // unknown file
      {"pack a a 1\nfile 0 /x/a.go\ne 0 9 8 v int\nend\n", false},  // ends before it starts
      {"pack a a 1\nfile 0 /x/a.go\ne 0 5 8 x int\nend\n", false},  // unknown mode
      {"pack a a 1\nfile 0 /x/a.go\ne 0 5 8 v\nend\n", false},      // no type
      {"pack a a 1\nfrob\nend\n", false},
      {"pack a a 1\nfile 0 /x/a.go\n", false},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(parse_helper_output(c.text).has_value(), c.ok) << c.text;
  auto one = parse_helper_output(cases[1].text);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(0).exprs.at(Span{0, 5, 8}).ty, "interface {\\n\\tM()\\n}");
  EXPECT_EQ(one->at(0).exprs.at(Span{0, 5, 8}).mode, 't');
}

TEST(CheckDiff, NormalisesAliasedBasicNames) {
  EXPECT_EQ(normalise("func([]byte) rune"), "func([]uint8) int32");
  EXPECT_EQ(normalise("bytes.Buffer"), "bytes.Buffer");
  EXPECT_EQ(normalise("struct{byteCount int}"), "struct{byteCount int}");
  EXPECT_EQ(normalise("interface {\n\tM()\n}"), "interface {\\n\\tM()\\n}");
}

TEST(CheckDiff, AgreesWithGoTypes) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  const auto& tys = go_tys();
  ASSERT_TRUE(tys) << tys.error();
  Checked ours(*tys);
  Tally all;
  for (const GoPackTys& g : *tys) {
    if (!g.named) continue;
    EXPECT_TRUE(g.errors.empty()) << g.path << ": go/types reports " << g.errors.front();
    const Tally t = ours.compare(g);
    std::printf("%-16s %6zu typed, %6zu agree (%6.2f%%)\n", g.path.c_str(), t.compared, t.agreed,
                t.compared ? 100.0 * double(t.agreed) / double(t.compared) : 100.0);
    all.compared += t.compared;
    all.agreed += t.agreed;
    all.context_typed += t.context_typed;
    for (const auto& [cls, v] : t.classes) {
      auto& [n, ex] = all.classes[cls];
      n += v.first;
      for (const auto& e : v.second)
        if (ex.size() < 3) ex.push_back(g.path + " " + e);
    }
  }
  std::printf("disagreements by class:\n");
  for (const auto& [cls, v] : all.classes) {
    std::printf("  %6zu  %s\n", v.first, cls.c_str());
    for (const auto& e : v.second) std::printf("            %s\n", e.c_str());
  }
  ASSERT_GT(all.compared, 20'000u);  // the helper's output was read, not lost on the way
  const double share = double(all.agreed) / double(all.compared);
  std::printf(
      "total: %zu of %zu agree (%.3f%%); %zu of the differences: untyped constants typed by their "
      "context\n",
      all.agreed, all.compared, 100.0 * share, all.context_typed);
  // Every compared node agrees: a new difference is a fault to fix or a class to explain here.
  EXPECT_EQ(all.agreed, all.compared);
}

}  // namespace
}  // namespace check_diff_tests
}  // namespace qelvish::go_ty
