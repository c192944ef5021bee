#pragma once
// A Go module with two very large files of one package, as generated code makes them: `big.go`
// holds one function of `lines` lines of simple statements on one local, and `decls.go` holds
// `decls` top-level declarations (constants, variables, functions and types in turn, each with a
// doc comment, about 100 bytes apiece). Used by the end-to-end test and the benchmarks of huge
// files; 1,000,000 lines make about 15 MB and 524,288 declarations about 50 MB. With `apart`, the
// declarations are a package of their own (`gen/decls.go`, imported by big.go) instead.

#include <cstddef>
#include <cstdio>
#include <string>

namespace qelvish::test {

struct HugeModule {
  std::string big;    // the text of big.go
  std::string decls;  // the text of decls.go
  std::string decls_path = "decls.go";
  // Where things are in big.go (0-based lines): the local's declaration, and a use of it in
  // the middle of the body; the body's lines run from `first_stmt` to `last_stmt`.
  int local_decl_line = 3;
  int first_stmt = 4;
  int last_stmt = 4;
  int mid_line = 4;
  // The column of the local `v` in every statement line ("\tv = v + 123": the first `v`).
  int local_col = 1;
};

inline HugeModule make_huge_module(std::size_t lines, std::size_t decls, bool apart = false) {
  HugeModule m;
  m.big.reserve(lines * 16 + 128);
  m.big += apart ? "package huge\n\nimport \"example.com/huge/gen\"\n\n" : "package huge\n\n";
  m.big += "// Big is one very long function.\nfunc Big() int {\n\tv := 0\n";
  m.local_decl_line = apart ? 6 : 4;
  m.first_stmt = m.local_decl_line + 1;
  const char* const qual = apart ? "gen." : "";
  char buf[160];
  for (std::size_t i = 0; i < lines; ++i) {
    // Every 16th statement reads a generated constant, the rest the local only.
    int n = (i % 16 == 15)
                ? std::snprintf(buf, sizeof buf, "\tv = v + %sC%06zu\n", qual, (i * 4) % decls)
                : std::snprintf(buf, sizeof buf, "\tv = v + %zu\n", i % 10000);
    m.big.append(buf, static_cast<std::size_t>(n));
  }
  m.big += "\treturn v\n}\n";
  m.last_stmt = m.first_stmt + static_cast<int>(lines) - 1;
  m.mid_line = m.first_stmt + static_cast<int>(lines / 2);

  m.decls.reserve(decls * 100 + 64);
  m.decls += apart ? "package gen\n\n" : "package huge\n\n";
  if (apart) m.decls_path = "gen/decls.go";
  // The four kinds in turn: the name's letter, what the doc comment calls it, its keyword and
  // what follows the name (with the index where the declaration holds a value).
  struct Kind {
    char letter;
    const char* what;
    const char* keyword;
    const char* tail;
  };
  static constexpr Kind kinds[] = {
      {'C', "constant of the table, kept as it was", "const", " = %zu\n"},
      {'V', "variable of the table, set at start", "var", " int = %zu\n"},
      {'F', "function of the table, pure and small", "func",
       "(a, b int) int { return a*%zu + b }\n"},
      {'T', "type of the table, a pair of ints", "type", " struct{ A, B int }\n"},
  };
  for (std::size_t i = 0; i < decls; ++i) {
    const Kind& k = kinds[i % 4];
    int n = std::snprintf(buf, sizeof buf, "// %c%06zu is a generated %s.\n%s %c%06zu", k.letter, i,
                          k.what, k.keyword, k.letter, i);
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), k.tail, i);
    m.decls.append(buf, static_cast<std::size_t>(n));
  }
  return m;
}

}  // namespace qelvish::test
