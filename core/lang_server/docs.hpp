#pragma once
// The documents open in the editor: for each URL the editor's text (as lines) and version.
//
// Every event also reaches the file-system mirror (plain file URLs only), where the editor's text
// overrides the disk, and the versioned map of document versions that request workers read
// through their snapshots. Runs on the state thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/lang_server/common.hpp"
#include "core/lang_server/doc_lines.hpp"
#include "core/vdata/core.hpp"

namespace qelvish::fs {
class FsSyncMulti;
}

namespace qelvish::lang_server {

// Which text of a document a result was computed on: the editor's version, and the store's own
// count of the texts it applied (editors may repeat a version; the count never repeats).
struct DocStamp {
  std::int32_t version = 0;
  std::uint64_t seq = 0;
  bool operator==(const DocStamp&) const = default;
};

struct OpenDoc {
  Lines lines;
  // The lines joined, as the mirror holds them (shared with it).
  SharedText text;
  std::int32_t version = 0;
  std::uint64_t seq = 0;
  // The diagnostics last published for this text, as sent.
  std::optional<lsp::Json> published;
  std::uint64_t published_seq = 0;
};

// Document notifications the dispatch thread has passed on to the state thread and that have not
// run yet, per document. A result computed on a text is stale once a newer text has arrived, even
// before its task runs. Shared between the two threads.
class DocEventsInFlight {
 public:
  // Held by a queued document task from the moment its notification arrives until the task is
  // released (run or dropped).
  class Token {
   public:
    Token() = default;
    Token(std::shared_ptr<DocEventsInFlight> owner, std::string key);
    Token(Token&& o) noexcept = default;
    Token& operator=(Token&& o) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token();

   private:
    std::shared_ptr<DocEventsInFlight> owner_;
    std::string key_;
  };

  // Counts a notification of the document `uri` (as the editor wrote it) in until the token goes.
  static Token arrived(const std::shared_ptr<DocEventsInFlight>& self, std::string_view uri);
  bool pending(const Url& url) const;

 private:
  mutable std::mutex mu_;
  absl::flat_hash_map<std::string, std::uint32_t> counts_;
};

// The versions of the open documents as the editor has them now, for workers that must not send
// an edit computed on an older text. Written by the store on the state thread, read from any
// thread.
class LiveDocVersions {
 public:
  // The version of the open document `url`; none when it is not open.
  std::optional<std::int32_t> version(const Url& url) const;
  // Whether the editor's text of `url` is still the one at `version` (none: not open): the
  // document is open at that version, or closed when none, and no newer event is on its way.
  bool unchanged(const Url& url, std::optional<std::int32_t> version) const;

  // The store's side.
  void set(const Url& url, std::optional<std::int32_t> version);
  void watch_in_flight(std::shared_ptr<const DocEventsInFlight> in_flight);

 private:
  mutable std::mutex mu_;
  absl::flat_hash_map<Url, std::int32_t> versions_;
  std::shared_ptr<const DocEventsInFlight> in_flight_;
};

// What an edit is checked against before it is sent: the versions of the open documents when
// the command's snapshot was taken (the texts the edit was computed from) and the versions now.
struct EditBase {
  DocsSnapshot pinned;
  std::shared_ptr<const LiveDocVersions> live;
};

using DocEvent = std::variant<lsp::DidOpenTextDocumentParams, lsp::DidChangeTextDocumentParams,
                              lsp::DidCloseTextDocumentParams>;

class DocStore {
 public:
  DocStore();

  // Applies one editor event; the event is left as it was. Events the editor should not send
  // (a change or close of a document that is not open, a URI that is not a URL) are ignored with
  // a WARN; a second open of an open document replaces its text like a full change; positions
  // off the text are moved onto it. A file URL the mirror does not take (another host, a path
  // that is not absolute) is kept in the store only, with a WARN at its opening.
  void apply(DocMirror& mirror, const DocEvent& event);

  // The open document of a URL, its version, and every open URL in key order.
  const OpenDoc* get(const Url& url) const;
  std::optional<std::int32_t> version(const Url& url) const;
  std::optional<DocStamp> stamp(const Url& url) const;
  // The text of the open document `url` with its version; none when it is not open.
  std::optional<OpenText> open_text(const Url& url) const;

  // The notifications on their way to the store (none: results are never held back for them).
  void watch_in_flight(std::shared_ptr<const DocEventsInFlight> in_flight) {
    live_->watch_in_flight(in_flight);
    in_flight_ = std::move(in_flight);
  }
  // The open documents' versions now, readable from any thread.
  std::shared_ptr<const LiveDocVersions> live_versions() const { return live_; }
  // Whether diagnostics computed on the text `stamp` are published: the document is open at that
  // text, no newer text of it has arrived, and the same list was not published for that text
  // already. On true the list counts as published.
  bool take_publication(const Url& url, const DocStamp& stamp, const lsp::Json& diagnostics);
  std::vector<Url> open_urls() const;
  std::size_t size() const { return docs_.size(); }

  // A request's pinned view of the document versions.
  DocsSnapshot snapshot() const { return doc_versions_.view(); }
  // Drops versions no snapshot pins any more. `apply` also does it whenever more than
  // kMaxLiveVersions versions have piled up, so a long run of edits keeps only the versions
  // that snapshots pin.
  void gc();
  static constexpr std::size_t kMaxLiveVersions = 32;

  const vdata::VData& versions() const { return vdata_; }
  const DocVersions& doc_versions() const { return doc_versions_; }

 private:
  std::map<Url, OpenDoc> docs_;
  std::uint64_t next_seq_ = 0;
  std::shared_ptr<const DocEventsInFlight> in_flight_;
  vdata::VData vdata_;
  DocVersions doc_versions_;
  std::shared_ptr<LiveDocVersions> live_ = std::make_shared<LiveDocVersions>();
};

// The document side of the file-system mirror: the editor's text of an open file overrides the
// disk text for readers that prefer documents; a change readers will see is recorded as a file
// change, and `flush` routes it to the mirror's clients.
class FsDocMirror final : public DocMirror {
 public:
  explicit FsDocMirror(fs::FsSyncMulti& fs) : fs_(fs) {}
  void add_doc(const Url& url, SharedText text) override;
  void change_doc(const Url& url, SharedText text) override;
  void rm_doc(const Url& url) override;
  void flush() override;

 private:
  fs::FsSyncMulti& fs_;
};

}  // namespace qelvish::lang_server
