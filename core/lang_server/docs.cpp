/*
 * Applies the editor's open, change and close events to a table of open documents, then carries
 * the result outwards in a fixed order: live versions, file-system mirror, versioned map. Each
 * applied open or change gives the document a new sequence number, and diagnostics are accepted
 * only for the text with the matching number. Tokens held by queued events count what has not run
 * yet, so a result can be refused while a newer event of the same document waits. The counts and
 * the live versions have their own mutexes because other threads use them; the document table has
 * none and relies on staying on one thread.
 */
#include "core/lang_server/docs.hpp"

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "core/fs/fs_sync_multi.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& docs_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::docs");
  return lg;
}

const char* fix_text(PosFix f) {
  switch (f) {
    case PosFix::PastLineEnd:
      return "past the end of its line";
    case PosFix::PastLastLine:
      return "past the last line";
    case PosFix::InsidePair:
      return "inside a surrogate pair";
    case PosFix::None:
      break;
  }
  return "on the text";
}

}  // namespace

// The owner must not be null here; `arrived` checks that first. The body reads the members, since
// the parameters have been moved from. A key not seen before starts at zero, so its first token
// makes the count 1.
DocEventsInFlight::Token::Token(std::shared_ptr<DocEventsInFlight> owner, std::string key)
    : owner_(std::move(owner)), key_(std::move(key)) {
  std::lock_guard lk(owner_->mu_);
  ++owner_->counts_[key_];
}

// A defaulted assignment would overwrite the old owner and key without lowering their count,
// leaving that document pending for good. Moving the old state into `dropped` lets its destructor
// do the release at the end of the block.
DocEventsInFlight::Token& DocEventsInFlight::Token::operator=(Token&& o) noexcept {
  if (this != &o) {
    Token dropped(std::move(*this));
    owner_ = std::move(o.owner_);
    key_ = std::move(o.key_);
  }
  return *this;
}

// A moved-from or default token has a null owner and releases nothing. The entry is erased when
// its count reaches zero, because `pending` tests only whether the key exists: with two queued
// changes the count goes 2, 1, then the key disappears.
DocEventsInFlight::Token::~Token() {
  if (!owner_) return;
  std::lock_guard lk(owner_->mu_);
  auto it = owner_->counts_.find(key_);
  if (it != owner_->counts_.end() && --it->second == 0) owner_->counts_.erase(it);
}

DocEventsInFlight::Token DocEventsInFlight::arrived(const std::shared_ptr<DocEventsInFlight>& self,
                                                    std::string_view uri) {
  auto url = Url::parse(uri);
  // An empty token counts nothing, so the caller can hold it like any other.
  if (!url || !self) return Token();
  // Keyed as the store keys documents: links resolved.
  return Token(self, std::string(url::canonical_file_url(*url).as_str()));
}

bool DocEventsInFlight::pending(const Url& url) const {
  std::lock_guard lk(mu_);
  const std::string_view key = url.as_str();
  return counts_.contains(absl::string_view(key.data(), key.size()));
}

std::optional<std::int32_t> LiveDocVersions::version(const Url& url) const {
  std::lock_guard lk(mu_);
  auto it = versions_.find(url);
  if (it == versions_.end()) return std::nullopt;
  return it->second;
}

// With version 5 stored and another change queued, asking about 5 gives false even though the
// numbers match. The pointer is copied out so that `mu_` is released before `pending` locks the
// other mutex; the two are never held together here.
bool LiveDocVersions::unchanged(const Url& url, std::optional<std::int32_t> version) const {
  std::shared_ptr<const DocEventsInFlight> in_flight;
  {
    std::lock_guard lk(mu_);
    auto it = versions_.find(url);
    const std::optional<std::int32_t> now =
        it == versions_.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    if (now != version) return false;
    in_flight = in_flight_;
  }
  return !(in_flight && in_flight->pending(url));
}

void LiveDocVersions::set(const Url& url, std::optional<std::int32_t> version) {
  std::lock_guard lk(mu_);
  if (version)
    versions_[url] = *version;
  else
    versions_.erase(url);
}

void LiveDocVersions::watch_in_flight(std::shared_ptr<const DocEventsInFlight> in_flight) {
  std::lock_guard lk(mu_);
  in_flight_ = std::move(in_flight);
}

// `doc_versions_` is built from a reader of `vdata_`, so `vdata_` must stay declared before it in
// the class.
DocStore::DocStore() : doc_versions_(vdata_.reader()) {}

std::optional<DocStamp> DocStore::stamp(const Url& url) const {
  auto d = get(url);
  return d ? std::optional<DocStamp>(DocStamp{d->version, d->seq}) : std::nullopt;
}

bool DocStore::take_publication(const Url& url, const DocStamp& stamp,
                                const lsp::Json& diagnostics) {
  auto it = docs_.find(url);
  if (it == docs_.end()) return false;
  OpenDoc& d = it->second;
  if (DocStamp{d.version, d.seq} != stamp) return false;
  if (in_flight_ && in_flight_->pending(url)) return false;
  // The sequence number is compared as well as the list: an empty list published at seq 4 is
  // published again at seq 5, but a second time at seq 5 is refused.
  if (d.published && d.published_seq == stamp.seq && *d.published == diagnostics) return false;
  d.published = diagnostics;
  d.published_seq = stamp.seq;
  return true;
}

// The pointer refers into the map: it survives changes to other documents but dangles once this
// one is closed.
const OpenDoc* DocStore::get(const Url& url) const {
  auto it = docs_.find(url);
  return it == docs_.end() ? nullptr : &it->second;
}

std::optional<OpenText> DocStore::open_text(const Url& url) const {
  auto d = get(url);
  if (!d) return std::nullopt;
  return OpenText{url, d->text, d->version};
}

std::optional<std::int32_t> DocStore::version(const Url& url) const {
  auto d = get(url);
  return d ? std::optional<std::int32_t>(d->version) : std::nullopt;
}

std::vector<Url> DocStore::open_urls() const {
  std::vector<Url> out;
  out.reserve(docs_.size());
  for (auto& [u, _] : docs_) out.push_back(u);
  return out;
}

void DocStore::gc() {
  if (auto bound = vdata_.gc()) doc_versions_.gc(*bound);
}

void DocStore::apply(DocMirror& mirror, const DocEvent& event) {
  enum class Kind { Open, Reopen, Change, Close } kind;
  std::int32_t version = 0;

  const std::string& uri =
      std::visit([](const auto& p) -> const std::string& { return p.textDocument.uri; }, event);
  auto parsed = url_from_editor(uri, "document");
  if (!parsed) return;
  const Url& key = *parsed;

  // 1. The store itself.
  if (auto* open = std::get_if<lsp::DidOpenTextDocumentParams>(&event)) {
    version = open->textDocument.version;
    auto [it, fresh] = docs_.try_emplace(key);
    if (!fresh) docs_log()->warn("docs: {} opened again; its text is replaced", key);
    it->second.lines = to_lines(open->textDocument.text);
    it->second.text =
        std::make_shared<const std::string>(memory::copy_large(open->textDocument.text));
    it->second.version = version;
    // The count rises even when the editor repeats a version, so a stamp taken before a reopen no
    // longer matches.
    it->second.seq = ++next_seq_;
    kind = fresh ? Kind::Open : Kind::Reopen;
    note_doc_opened(key, uri);
  } else if (auto* change = std::get_if<lsp::DidChangeTextDocumentParams>(&event)) {
    auto it = docs_.find(key);
    if (it == docs_.end()) {
      docs_log()->warn("docs: change of {}, which is not open, ignored", key);
      return;
    }
    // The changes run in order, and each range is read against the lines left by the one before
    // it.
    for (auto& c : change->contentChanges) {
      std::optional<TextRange> r;
      if (c.range)
        r = TextRange{c.range->start.line, c.range->start.character, c.range->end.line,
                      c.range->end.character};
      PosFix fix = apply_change(it->second.lines, r, c.text);
      if (fix != PosFix::None)
        docs_log()->warn("docs: change of {} at a position {}; moved onto the text", key,
                         fix_text(fix));
    }
    // Joined once, after the last change, into a new string: holders of the previous shared text
    // keep it unaltered.
    it->second.text = std::make_shared<const std::string>(join_lines(it->second.lines));
    version = change->textDocument.version;
    it->second.version = version;
    it->second.seq = ++next_seq_;
    kind = Kind::Change;
  } else {
    auto it = docs_.find(key);
    if (it == docs_.end()) {
      docs_log()->warn("docs: close of {}, which is not open, ignored", key);
      return;
    }
    docs_.erase(it);
    note_doc_closed(key);
    kind = Kind::Close;
  }
  // Set before the mirror check below, so documents the mirror does not take still have a live
  // version.
  live_->set(key, kind == Kind::Close ? std::nullopt : std::optional<std::int32_t>(version));

  // 2. Only URLs the mirror takes reach it and the versioned map. A file URL it refuses would
  // be a broken invariant inside the mirror: it is told once, at the opening.
  if (!is_plain_file_url(key)) {
    if (kind == Kind::Open && key.scheme() == "file")
      docs_log()->warn("docs: {} has no path on this system; kept out of the file-system mirror",
                       key);
    return;
  }

  switch (kind) {
    case Kind::Open:
    // A reopened document was already added to the mirror at its first opening, so it goes through
    // `change_doc`.
    case Kind::Reopen:
    case Kind::Change: {
      const OpenDoc& d = docs_.at(key);
      if (d.version != version)
        core::fatal(kind == Kind::Change ? "docs: version mismatch: changed"
                                         : "docs: version mismatch: opened");
      if (kind == Kind::Open)
        mirror.add_doc(key, d.text);
      else
        mirror.change_doc(key, d.text);
      break;
    }
    case Kind::Close:
      mirror.rm_doc(key);
      break;
  }
  mirror.flush();

  // 3. The document versions, written at a new data version, so that a snapshot pinned before
  // never sees a version newer than the text it reads.
  {
    auto w = vdata_.begin_write();
    if (kind == Kind::Close)
      doc_versions_.remove(key);
    else
      doc_versions_.insert(key, version);
  }
  // 32 live versions are left alone; the 33rd triggers a collection.
  if (vdata_.live_count() > kMaxLiveVersions) gc();
}

void FsDocMirror::add_doc(const Url& url, SharedText text) {
  // A file change is recorded only when the call returns true; otherwise the text is handed over
  // without one. The other two operations follow the same pattern.
  if (fs_.fs().add_doc(url, std::move(text))) fs_.fs().add_file_change(url);
}

void FsDocMirror::change_doc(const Url& url, SharedText text) {
  if (fs_.fs().change_doc(url, std::move(text))) fs_.fs().add_file_change(url);
}

void FsDocMirror::rm_doc(const Url& url) {
  if (fs_.fs().rm_doc(url)) fs_.fs().add_file_change(url);
}

void FsDocMirror::flush() {
  fs_.flush();
}

}  // namespace qelvish::lang_server
