#pragma once
// The tree builder. Parsers never touch the arena while they parse: they drive
// a lexer through AstBuilder, which records BuilderEvents (node starts, every
// token including whitespace and comments, node ends, errors). build_raw()
// turns the list into a RawTree in one pass.
//
// ---------------------------------------------------------------------------
// How a language plugs in: AstBuilder<B> takes a binding type B with
//
//   using Lexer = ...;          // positioned on its current token
//   using ParserState = ...;    // stored by the builder, saved with checkpoints
//                               // (Go: uint64_t rule flags; none: NoParserState)
//   static const Lang& lang();  // token tag, kind names, trivia (Go: tag 99)
//   static constexpr uint8_t NO_TOKEN;              // lexer kind at end of input
//   static constexpr bool is_trivia(uint8_t kind);  // Ws and comments
//   static uint8_t token_kind(const Lexer&);        // NO_TOKEN at the end
//   static uint32_t token_start(const Lexer&);
//   static uint32_t token_len(const Lexer&);
//   static void next_token(Lexer&);                 // tokens cover the input
//
// and, when the parser backs up (the Go binding), checkpoints of the lexer:
//
//   using LexerState = ...;     // cursor, current token kind/start/len, flags
//   static LexerState save_lexer(const Lexer&);
//   static void restore_lexer(Lexer&, const LexerState&);
//       // writes the fields back and re-reads the current character at the
//       // cursor, e.g. `lexer.input.set_pos(state.cursor)` (core/core/input)
//
// A Protocol Buffers binding omits LexerState: checkpoint()/restore() are then
// unavailable. Example bindings live in core/core/tests/test_lang.hpp.
//
// A parser rule builds one node:
//   uint32_t m = b.mark();          // or reuse an older marker to wrap a node
//   Marker h = b.start(m);
//   b.advance(); b.expect(kind); ...parse children...; b.push_error(...);
//   b.finish(std::move(h), kind);   // or b.drop(std::move(h))
// The top rule consumes the whole input, then std::move(b).build_raw(url).
// ---------------------------------------------------------------------------

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/core/builder/builder_event.hpp"

namespace qelvish::core {

struct NoParserState {
  friend bool operator==(NoParserState, NoParserState) = default;
};

template <typename B>
concept HasLexerCheckpoints = requires(typename B::Lexer& lx, const typename B::LexerState& s) {
  { B::save_lexer(lx) } -> std::same_as<typename B::LexerState>;
  B::restore_lexer(lx, s);
};

namespace builder_detail {
template <typename B>
struct LexerStateOf {
  using type = NoParserState;
};
template <typename B>
requires HasLexerCheckpoints<B>
struct LexerStateOf<B> {
  using type = typename B::LexerState;
};
}  // namespace builder_detail

// A copy of everything a parser may roll back to.
template <typename B>
struct BuilderCheckpoint {
  typename B::ParserState state;
  typename builder_detail::LexerStateOf<B>::type lexer;
  uint32_t event_count;
  uint32_t insertion;
  uint32_t trivia_start;
};

template <typename B>
class AstBuilder {
 public:
  using Lexer = typename B::Lexer;
  using ParserState = typename B::ParserState;
  using Checkpoint = BuilderCheckpoint<B>;

  // `lexer` runs over `text` and has already scanned its first token.
  AstBuilder(SharedStr text, Lexer lexer) : lexer_(std::move(lexer)), text_(std::move(text)) {
    events_.reserve(text_->size() / 2 + 4);
    skip_trivia();
  }

  // ---- reads for the parser rules ----
  Lexer& lexer() { return lexer_; }
  const Lexer& lexer() const { return lexer_; }
  ParserState& state() { return state_; }
  const ParserState& state() const { return state_; }
  const SharedStr& text() const { return text_; }
  std::span<const BuilderEvent> events() const { return events_; }
  std::vector<BuilderEvent>& events_mut() { return events_; }
  uint32_t insertion_point() const { return insertion_; }
  // Where the trivia skipped before the current token began.
  uint32_t trivia_start() const { return trivia_start_; }
  uint8_t current_kind() const { return B::token_kind(lexer_); }
  bool at_eof() const { return B::token_kind(lexer_) == B::NO_TOKEN; }
  bool at(uint8_t kind) const { return B::token_kind(lexer_) == kind; }
  uint32_t current_start() const { return B::token_start(lexer_); }
  uint32_t current_len() const { return B::token_len(lexer_); }
  // The current token's text; none at the end of the input.
  std::optional<std::string_view> current_text() const {
    if (at_eof()) return std::nullopt;
    return std::string_view(*text_).substr(B::token_start(lexer_), B::token_len(lexer_));
  }

  // ---- recording ----
  // Records trivia tokens until a real token (or the end) is current.
  void skip_trivia() {
    uint8_t k = B::token_kind(lexer_);
    trivia_start_ = k == B::NO_TOKEN ? uint32_t(text_->size()) : B::token_start(lexer_);
    while (k != B::NO_TOKEN && B::is_trivia(k)) {
      events_.push_back(BuilderEvent::token(k, B::token_len(lexer_)));
      B::next_token(lexer_);
      k = B::token_kind(lexer_);
    }
  }

  // Records a node start position; returns its event index.
  uint32_t mark() {
    skip_trivia();
    events_.push_back(BuilderEvent::position());
    insertion_ = uint32_t(events_.size());
    return uint32_t(events_.size() - 1);
  }

  // Starts a node at a marker index (any number of times).
  Marker start(uint32_t marker) {
    if (marker + 1 == events_.size()) insertion_ = uint32_t(events_.size());
    BuilderEvent& e = at_index(marker);
    if (e.tag != BuilderEvent::Position) [[unlikely]]
      fatalf("builder: start: position expected but was {}", event_variant_name(e.tag));
    // 0xFFFF marks "none closed yet" in the 16-bit fields: move to wide counters first.
    if (e.is_wide() || e.next_id() >= 0xFFFEu) [[unlikely]]
      return start_wide(marker, e);
    const uint16_t id = e.next_id();
    e.h = uint16_t(id + 1);
    e.set_started(uint16_t(e.started() + 1));
    return Marker(marker, id);
  }

  // Closes a started node with its composite kind.
  void finish(Marker m, uint8_t kind) {
    m.consume();
    BuilderEvent& e = at_index(m.idx());
    if (e.tag != BuilderEvent::Position) [[unlikely]]
      fatalf("builder: finish: position expected but was {}", event_variant_name(e.tag));
    if (e.is_wide()) [[unlikely]] {
      close_wide(e, m.id());
    } else if (e.last_closed() == 0xFFFFu || e.last_closed() < m.id()) {
      e.set_last_closed(uint16_t(m.id()));
    } else [[unlikely]] {
      fatal("builder: closing ids should decrease");
    }
    if (insertion_ <= m.idx()) [[unlikely]]
      fatal("builder: finish should be after marker");
    QELVISH_ASSERT(insertion_ <= events_.size(), "builder: insertion point {} past the {} events",
                   insertion_, events_.size());
    events_.insert(events_.begin() + insertion_, BuilderEvent::finish_node(kind, m.idx()));
    ++insertion_;
  }

  // Gives a started node up; its tokens end up in the enclosing node.
  void drop(Marker m) { core::drop_marker(events_, std::move(m), wide_); }
  static void drop_marker(std::vector<BuilderEvent>& events, Marker m) {
    core::drop_marker(events, std::move(m));
  }

  // Consumes the current token.
  void advance() {
    const uint8_t k = B::token_kind(lexer_);
    if (k == B::NO_TOKEN) [[unlikely]]
      fatal("builder: advance on eof");
    events_.push_back(BuilderEvent::token(k, B::token_len(lexer_)));
    B::next_token(lexer_);
    insertion_ = uint32_t(events_.size());
    skip_trivia();
  }

  // Consumes the text from the current token up to the current token of `at` (a lexer run
  // ahead over the same text) as one token of `kind`, and goes on from there.
  void advance_to(uint8_t kind, const Lexer& at) {
    const uint32_t from = B::token_start(lexer_);
    const uint32_t to =
        B::token_kind(at) == B::NO_TOKEN ? uint32_t(text_->size()) : B::token_start(at);
    if (to <= from) [[unlikely]]
      fatal("builder: advance_to needs a lexer ahead of the current token");
    events_.push_back(BuilderEvent::token(kind, to - from));
    lexer_ = at;
    insertion_ = uint32_t(events_.size());
    skip_trivia();
  }

  // Consumes the current token when it has `kind`; records an error otherwise.
  bool expect(uint8_t kind) {
    if (B::token_kind(lexer_) == kind) {
      advance();
      return true;
    }
    events_.push_back(BuilderEvent::token_expected(kind));
    return false;
  }

  // Appends an error event at the end of the list.
  void push_error(BuilderEvent e) {
    QELVISH_ASSERT(e.is_error(), "builder: push_error with a {} event", event_variant_name(e.tag));
    events_.push_back(e);
  }

  // ---- backing up (bindings with lexer checkpoints only) ----
  Checkpoint checkpoint() const requires HasLexerCheckpoints<B> {
    return Checkpoint{state_, B::save_lexer(lexer_), uint32_t(events_.size()), insertion_,
                      trivia_start_};
  }

  void restore(const Checkpoint& c) requires HasLexerCheckpoints<B> {
    state_ = c.state;
    B::restore_lexer(lexer_, c.lexer);
    if (events_.size() > c.event_count) events_.resize(c.event_count);
    insertion_ = c.insertion;
    trivia_start_ = c.trivia_start;
  }

  // Consumes the builder and returns the tree.
  RawTree build_raw(UrlRef url) && {
    if (!at_eof()) [[unlikely]]
      fatal("ast_builder: before building the input should be consumed");
    std::vector<BuilderEvent> events = std::move(events_);
    return build_tree_from_events(B::lang(), std::move(text_), std::move(url), events, wide_);
  }

  // Counters of the positions that outgrew their event (see BuilderEvent).
  std::span<const WideCounters> wide_counters() const { return wide_; }

 private:
  BuilderEvent& at_index(uint32_t idx) {
    if (idx >= events_.size()) [[unlikely]]
      fatalf("builder: index out of bounds: the len is {} but the index is {}", events_.size(),
             idx);
    return events_[idx];
  }

  // start() on a position with wide counters, moving them there first. Entries of
  // positions dropped by restore() stay unused: one entry takes 65,000 starts to make.
  [[gnu::noinline]] Marker start_wide(uint32_t marker, BuilderEvent& e) {
    if (!e.is_wide()) {
      WideCounters c;
      c.next_id = e.next_id();
      c.started = e.started();
      if (e.last_closed() != 0xFFFFu) c.last_closed = e.last_closed();
      e.kind = BuilderEvent::kWidePosition;
      e.h = 0;
      e.w = uint32_t(wide_.size());
      wide_.push_back(c);
    }
    WideCounters& c = wide_[e.w];
    ++c.started;
    return Marker(marker, c.next_id++);
  }

  [[gnu::noinline]] void close_wide(const BuilderEvent& e, uint32_t id) {
    WideCounters& c = wide_[e.w];
    if (c.last_closed != 0xFFFFFFFFu && c.last_closed >= id)
      fatal("builder: closing ids should decrease");
    c.last_closed = id;
  }

  std::vector<BuilderEvent> events_;
  std::vector<WideCounters> wide_;
  ParserState state_{};
  Lexer lexer_;
  SharedStr text_;
  uint32_t insertion_ = 0;
  uint32_t trivia_start_ = 0;
};

}  // namespace qelvish::core
