#pragma once
// A Go module written into a temporary folder for end-to-end tests, with helpers that name
// places by a piece of a file's text, the way a reader sees them.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/lsp_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::test {

// A temp folder with a Go module, removed at the end of the test.
class Module {
 public:
  explicit Module(std::map<std::string, std::string> files) : files_(std::move(files)) {
    for (const auto& [rel, text] : files_) dir_.write(rel, text);
  }
  std::string uri(const std::string& rel = "") const { return dir_.uri(rel); }
  // The protocol position of the `nth` occurrence of `needle` in a file, plus `delta` characters
  // (the fixtures are ASCII).
  Json pos(const std::string& rel, const std::string& needle, int nth = 0, int delta = 0) const {
    const std::string& text = files_.at(rel);
    std::size_t at = text.find(needle);
    for (int i = 0; i < nth && at != std::string::npos; ++i) at = text.find(needle, at + 1);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos) return Json({{"line", 0}, {"character", 0}});
    at += delta;
    int line = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < at; ++i)
      if (text[i] == '\n') ++line, start = i + 1;
    return Json({{"line", line}, {"character", at - start}});
  }
  Json doc_pos(const std::string& rel, const std::string& needle, int nth = 0,
               int delta = 0) const {
    return Json(
        {{"textDocument", {{"uri", uri(rel)}}}, {"position", pos(rel, needle, nth, delta)}});
  }
  // A location as "file:line:character" relative to the module.
  std::string where(const Json& loc) const {
    std::string u = loc.value("uri", loc.value("targetUri", ""));
    const Json& r = loc.contains("range") ? loc["range"] : loc["targetSelectionRange"];
    const std::string root = uri() + "/";
    if (u.rfind(root, 0) == 0) u = u.substr(root.size());
    return u + ":" + std::to_string(r["start"]["line"].get<int>()) + ":" +
           std::to_string(r["start"]["character"].get<int>());
  }
  std::string where(const std::string& rel, const std::string& needle, int nth = 0) const {
    Json p = pos(rel, needle, nth);
    return rel + ":" + std::to_string(p["line"].get<int>()) + ":" +
           std::to_string(p["character"].get<int>());
  }

 private:
  TempDir dir_;
  std::map<std::string, std::string> files_;
};

}  // namespace qelvish::test
