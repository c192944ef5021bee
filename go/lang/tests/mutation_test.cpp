// Broken Go source must never break the parser or the typed view: real files from the Go
// toolchain are mutated at random (fixed seed), then every tree must give its text back byte for
// byte and every accessor must answer on both layers without a fatal error.

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/core/base/fatal.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/tests/view_fixture.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_lang {
namespace {

using testing::parse_root;

// Pieces that make the parser take its less travelled paths.
const char* const kPieces[] = {
    "(",      ")",        "{",        "}",     "[",     "]",    "func",    "type",      "\n",
    ";",      ",",        "\"",       "`",     "/*",    "//",   "'",       "<-",        ":=",
    ".",      "...",      "\xff",     "0x",    "1e",    "[]",   "*",       "interface", "chan",
    "case",   "default:", "switch",   "for",   "range", "if",   "else",    "go",        "defer",
    "return", "import",   "var",      "const", "~",     "|",    "struct{", "map[",      "select {",
    "x",      "T[",       "func (r ", "0",     "'\\",   "\"\\x"};

std::string mutate(std::string text, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 3) {
      case 0: {  // delete a short range
        const std::size_t n = std::min<std::size_t>(rng() % 24, text.size() - at);
        text.erase(at, n);
        break;
      }
      case 1:  // insert a piece
        text.insert(at, kPieces[rng() % std::size(kPieces)]);
        break;
      default: {  // repeat a range somewhere else
        const std::size_t n = std::min<std::size_t>(rng() % 64, text.size() - at);
        const std::string piece = text.substr(at, n);
        text.insert(text.empty() ? 0 : rng() % (text.size() + 1), piece);
      }
    }
  }
  return text;
}

// Reads every accessor of every node; returns a checksum so nothing is optimised away.
template <typename N>
std::size_t read_everything(const N& root) {
  std::size_t sum = 0;
  const auto has = [](const auto& o) { return static_cast<std::size_t>(o.has_value()); };
  for (auto d = root.descendants(); auto n = d.next();) {
    if (n->is_token()) continue;
    if (auto s = Stmt<N>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(s->kind());
      if (auto i = s->template get_if<IfStmt<N>>())
        sum += has(i->init()) + has(i->cond()) + has(i->then_block()) + has(i->else_block()) +
               has(i->else_if());
      if (auto f = s->template get_if<ForStmt<N>>())
        sum += has(f->init()) + has(f->cond()) + has(f->post()) + has(f->body());
      if (auto w = s->template get_if<SwitchStmt<N>>())
        sum += has(w->init()) + has(w->tag_stmt()) + has(w->assign_rhs_expr()) +
               has(w->ty_switch_guard());
      if (auto a = s->template get_if<AssignStmt<N>>())
        sum += has(a->lhs()) + has(a->rhs()) + static_cast<std::size_t>(a->op());
    }
    if (auto e = Expr<N>::cast_ref(*n)) {
      sum += static_cast<std::size_t>(e->kind());
      if (auto b = e->template get_if<BinExpr<N>>())
        sum += static_cast<std::size_t>(b->op()) + has(b->lhs()) + has(b->rhs());
      if (auto u = e->template get_if<UnaryExpr<N>>())
        sum += static_cast<std::size_t>(u->op()) + has(u->operand());
      if (auto s = e->template get_if<StrLitExpr<N>>()) sum += s->content().size() + s->is_raw();
    }
    if (auto t = Type<N>::cast_ref(*n)) sum += has(t->base_name());
    if (auto r = MethodReceiver<N>::cast_ref(*n)) sum += has(r->parse());
    if (auto f = FnDecl<N>::cast_ref(*n))
      sum += has(f->sign()) + has(f->body()) + has(f->recv()) + has(f->ty_params());
    if (auto i = ImportSpec<N>::cast_ref(*n)) sum += has(i->path()) + has(i->alias_text());
    if (auto c = ChanType<N>::cast_ref(*n)) sum += has(c->dir()) + has(c->elem_ty());
  }
  return sum;
}

struct Failures {
  std::mutex mu;
  std::vector<std::string> items;
  void add(std::string s) {
    std::lock_guard lk(mu);
    items.push_back(std::move(s));
  }
};

TEST(GoMutations, BytesThatAreNotUtf8) {
  const std::string cases[] = {
      "package p\nvar x\x82y = 1\n",         // a lone continuation byte between tokens
      "package p\nvar s = \"a\xe2\x82\"\n",  // a truncated sequence inside a literal
      "package p\n// \xff\xfe\nfunc f() {}\n",
      "\xc3",  // a truncated sequence at the end
      "package p\nfunc f(\x80\x80\x80) {}",
  };
  for (const std::string& text : cases) {
    const auto raw = parse_root<core::RawNode>(text);
    EXPECT_EQ(raw.text_string(), text);
    read_everything(raw);
    read_everything(parse_root<core::StNode>(text));
  }
}

TEST(GoMutations, BrokenSourceNeverBreaksTheParserOrTheView) {
  const std::string src = test_support::goroot_src();
  if (src.empty()) GTEST_SKIP() << "no Go toolchain";
  std::vector<std::string> texts;
  const auto files = test_support::go_files(src, true);
  for (std::size_t i = 0; i < files.size() && texts.size() < 60; i += 73) {
    std::string t = test_support::read_file(files[i]);
    if (t.size() < 24 * 1024) texts.push_back(std::move(t));
  }
  ASSERT_FALSE(texts.empty());
  constexpr int kPerFile = 30;
  Failures fails;
  tbb::parallel_for(std::size_t(0), texts.size(), [&](std::size_t fi) {
    std::mt19937 rng(static_cast<unsigned>(fi) * 7919u + 17u);
    for (int k = 0; k < kPerFile; ++k) {
      const std::string text = mutate(texts[fi], rng);
      try {
        const auto raw = parse_root<core::RawNode>(text);
        if (raw.text_string() != text)
          fails.add("text differs after mutation " + std::to_string(k));
        read_everything(raw);
        const auto st = parse_root<core::StNode>(text);
        read_everything(st);
        // Editing a broken file gives a result or an error value, never a broken tree.
        const auto before = st.text_string();
        auto added = imports::add_import(st, {{"fmt", std::nullopt}, {"x/y", "z"}});
        if (!added && st.text_string() != before)
          fails.add("a failed import edit changed the tree");
      } catch (const core::FatalError& e) {
        fails.add(std::string(e.what()) + " on:\n" + text.substr(0, 400));
      }
    }
  });
  for (std::size_t i = 0; i < fails.items.size() && i < 10; ++i) ADD_FAILURE() << fails.items[i];
  EXPECT_TRUE(fails.items.empty()) << fails.items.size() << " mutated texts failed";
}

}  // namespace
}  // namespace qelvish::go_lang
