#pragma once
// The flat event list a parser records while it runs, and the one-pass
// conversion of such a list into a RawTree.

#include <bit>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/core/model/raw/raw_tree.hpp"

namespace qelvish::core {

// One event in one 64-bit word.
//   Position:   h = next_id, w = started | last_closed << 16; when a position
//               outgrows 16-bit counters (a chain of 65,000 operators all wraps
//               the same start) kind = kWidePosition and w indexes the builder's
//               WideCounters table instead
//   Token:      kind = token kind, w = length in bytes
//   FinishNode: kind = composite kind, w = marker (event index of its Position)
//   errors:     kind = expected / found token kind, or the parser's code
struct BuilderEvent {
  enum Tag : uint8_t {
    Position = 0,
    Token = 1,
    FinishNode = 2,
    TokenExpectedError = 3,
    UnexpectedTokenError = 4,
    ParseError = 5,
  };
  uint8_t tag = 0;
  uint8_t kind = 0;
  uint16_t h = 0;
  uint32_t w = 0;

  static constexpr BuilderEvent position() { return make(Position, 0, 0, 0xFFFFu << 16); }
  static constexpr BuilderEvent token(uint8_t kind, uint32_t len) {
    return make(Token, kind, 0, len);
  }
  static constexpr BuilderEvent finish_node(uint8_t kind, uint32_t marker) {
    return make(FinishNode, kind, 0, marker);
  }
  static constexpr BuilderEvent token_expected(uint8_t kind) {
    return make(TokenExpectedError, kind, 0, 0);
  }
  static constexpr BuilderEvent unexpected_token(uint8_t kind) {
    return make(UnexpectedTokenError, kind, 0, 0);
  }
  static constexpr BuilderEvent parse_error(uint8_t code) { return make(ParseError, code, 0, 0); }

  // Position kind value: the counters live in a WideCounters entry, index w.
  static constexpr uint8_t kWidePosition = 1;

  bool is_error() const { return tag >= TokenExpectedError; }
  bool is_wide() const { return kind == kWidePosition; }
  // Position fields.
  uint16_t next_id() const { return h; }
  uint16_t started() const { return uint16_t(w & 0xFFFFu); }
  uint16_t last_closed() const { return uint16_t(w >> 16); }
  void set_started(uint16_t v) { w = (w & 0xFFFF0000u) | v; }
  void set_last_closed(uint16_t v) { w = (w & 0xFFFFu) | (uint32_t(v) << 16); }
  // Token / FinishNode fields.
  uint32_t len() const { return w; }
  uint32_t marker() const { return w; }

  friend bool operator==(const BuilderEvent&, const BuilderEvent&) = default;

 private:
  // The event as one word in a register. Built field by field in memory, an event is read back
  // as one word right after the narrow stores of its fields, which the processor cannot forward
  // to that read: every push would wait for them to reach the cache.
  static constexpr BuilderEvent make(uint8_t tag, uint8_t kind, uint16_t h, uint32_t w) {
    if constexpr (std::endian::native == std::endian::little)
      return std::bit_cast<BuilderEvent>(uint64_t(tag) | uint64_t(kind) << 8 | uint64_t(h) << 16 |
                                         uint64_t(w) << 32);
    else
      return BuilderEvent{tag, kind, h, w};
  }
};
static_assert(sizeof(BuilderEvent) == 8);

// The counters of a position that outgrew the 16-bit fields of its event.
struct WideCounters {
  uint32_t next_id = 0;
  uint32_t started = 0;
  uint32_t last_closed = 0xFFFFFFFFu;
};

// Variant name as failure messages print it.
std::string_view event_variant_name(uint8_t tag);

// The errors of an event list, each at the offset reached at its place.
std::vector<SyntaxError> collect_syntax_errors(std::span<const BuilderEvent> events);

// Builds a tree from a finished event list over `text` (steps of build_raw after
// the end-of-input check): ids in document order of node starts, every length
// calculated, token texts pointing into `text`, modified flag clear. `wide` holds
// the counters of wide positions.
RawTree build_tree_from_events(const Lang& lang, SharedStr text, UrlRef url,
                               std::span<const BuilderEvent> events,
                               std::span<const WideCounters> wide = {});

// The handle of one started node; consume it exactly once with
// AstBuilder::finish or AstBuilder::drop_marker.
class Marker {
 public:
  Marker(uint32_t idx, uint32_t id) : idx_id_(idx | uint64_t(id) << 32), live_(true) {}
  Marker(Marker&& o) noexcept : idx_id_(o.idx_id_), live_(std::exchange(o.live_, false)) {}
  Marker& operator=(Marker&&) = delete;
  Marker(const Marker&) = delete;
  ~Marker() noexcept(false) {
    // Not while another failure unwinds: that one is what gets reported.
    if (live_ && std::uncaught_exceptions() == 0) [[unlikely]]
      fatal("Marker should have been consumed");
  }

  uint32_t idx() const { return uint32_t(idx_id_); }
  uint32_t id() const { return uint32_t(idx_id_ >> 32); }
  // Marks the handle consumed; returns its index and id.
  void consume() { live_ = false; }

 private:
  // Index and id in one word, stored at once: a node closed right after it was started reads
  // them back whole, which two separate stores could not serve without a wait.
  uint64_t idx_id_;
  bool live_;
};

// Gives a started node up (shared by every language binding); `wide` holds the
// counters of wide positions.
void drop_marker(std::vector<BuilderEvent>& events, Marker marker,
                 std::span<WideCounters> wide = {});

}  // namespace qelvish::core
