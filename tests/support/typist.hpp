#pragma once
// An editor typing into an open document: each key is one incremental `textDocument/didChange`
// of the next version, inserted at the cursor, and the cursor moves past it. `here()` is the
// cursor as a text-document position, as editors ask for completion and signature help.

#include <string>

#include "tests/support/lsp_client.hpp"

namespace qelvish::test {

struct Typist {
  LspClient& cl;
  std::string uri;
  int version = 1;
  int line = 0;
  int ch = 0;

  void key(char c) {
    const Json at = {{"line", line}, {"character", ch}};
    cl.notify("textDocument/didChange",
              Json({{"textDocument", {{"uri", uri}, {"version", ++version}}},
                    {"contentChanges", Json::array({{{"range", {{"start", at}, {"end", at}}},
                                                     {"text", std::string(1, c)}}})}}));
    if (c == '\n') {
      ++line;
      ch = 0;
    } else {
      ++ch;
    }
  }

  Json here() const { return LspClient::position_params(uri, line, ch); }
};

}  // namespace qelvish::test
