#pragma once
// The documents open in the editor: for each URL the editor's text (as lines) and version.
//
// Every event also reaches the file-system mirror (plain file URLs only), where the editor's text
// overrides the disk, and the versioned map of document versions that request workers read
// through their snapshots. Runs on the state thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lang_server/doc_lines.hpp"
#include "core/vdata/core.hpp"

namespace qelvish::lang_server {

struct OpenDoc {
  Lines lines;
  std::int32_t version = 0;
};

using DocEvent = std::variant<lsp::DidOpenTextDocumentParams, lsp::DidChangeTextDocumentParams,
                              lsp::DidCloseTextDocumentParams>;

class DocStore {
 public:
  DocStore();

  // Applies one editor event. Events the editor should not send (a change or close of a
  // document that is not open, a URI that is not a URL) are ignored with a WARN; a second open
  // of an open document replaces its text like a full change; positions off the text are moved
  // onto it.
  void apply(DocMirror& mirror, DocEvent event);

  // The open document of a URL, its version, and every open URL in key order.
  const OpenDoc* get(const Url& url) const;
  std::optional<std::int32_t> version(const Url& url) const;
  std::vector<Url> open_urls() const;
  std::size_t size() const { return docs_.size(); }

  // A request's pinned view of the document versions.
  DocsSnapshot snapshot() const { return doc_versions_.view(); }
  // Drops versions no snapshot pins any more.
  void gc();

  const vdata::VData& versions() const { return vdata_; }
  const DocVersions& doc_versions() const { return doc_versions_; }

 private:
  std::map<Url, OpenDoc> docs_;
  vdata::VData vdata_;
  DocVersions doc_versions_;
};

}  // namespace qelvish::lang_server
