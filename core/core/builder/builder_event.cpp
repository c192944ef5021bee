#include "core/core/builder/builder_event.hpp"

#include <algorithm>
#include <cstdint>

#include "core/core/base/memory.hpp"

namespace qelvish::core {

std::string_view event_variant_name(uint8_t tag) {
  switch (tag) {
    case BuilderEvent::Position:
      return "Position";
    case BuilderEvent::Token:
      return "Token";
    case BuilderEvent::FinishNode:
      return "FinishNode";
    case BuilderEvent::TokenExpectedError:
      return "TokenExpectedError";
    case BuilderEvent::UnexpectedTokenError:
      return "UnexpectedTokenError";
    case BuilderEvent::ParseError:
      return "ParseError";
  }
  return "?";
}

std::vector<SyntaxError> collect_syntax_errors(std::span<const BuilderEvent> events) {
  std::vector<SyntaxError> out;
  uint32_t offset = 0;
  for (const BuilderEvent& e : events) {
    if (e.tag == BuilderEvent::Token)
      offset += e.len();
    else if (e.is_error())
      out.push_back(SyntaxError{uint8_t(e.tag - BuilderEvent::TokenExpectedError), e.kind, offset});
  }
  return out;
}

void drop_marker(std::vector<BuilderEvent>& events, Marker marker, std::span<WideCounters> wide) {
  marker.consume();
  QELVISH_ASSERT(marker.idx() < events.size(),
                 "builder: index out of bounds: the len is {} but the index is {}", events.size(),
                 marker.idx());
  BuilderEvent& e = events[marker.idx()];
  if (e.tag != BuilderEvent::Position) [[unlikely]]
    fatalf("builder: drop: position expected but was {}", event_variant_name(e.tag));
  if (e.is_wide()) {
    QELVISH_ASSERT(e.w < wide.size(), "builder: wide position {} without counters", e.w);
    if (wide[e.w].started == 0) [[unlikely]]
      fatal("builder: should be a marker to drop");
    --wide[e.w].started;
    return;
  }
  if (e.started() == 0) [[unlikely]]
    fatal("builder: should be a marker to drop");
  e.set_started(uint16_t(e.started() - 1));
}

namespace {
[[gnu::noinline]] uint32_t wide_started(std::span<const WideCounters> wide, const BuilderEvent& e) {
  if (e.w >= wide.size()) fatalf("builder: wide position {} without counters", e.w);
  return wide[e.w].started;
}
}  // namespace

// Fills an arena directly: the builder keeps it consistent itself, so it
// skips the checks and length invalidation of the public edits.
class TreeAssembler {
 public:
  static RawTree build(const Lang& lang, SharedStr text, UrlRef url,
                       std::span<const BuilderEvent> events, std::span<const WideCounters> wide);
};

RawTree TreeAssembler::build(const Lang& lang, SharedStr text, UrlRef url,
                             std::span<const BuilderEvent> events,
                             std::span<const WideCounters> wide) {
  size_t count = 1;
  for (const BuilderEvent& e : events)
    count += (e.tag == BuilderEvent::Token || e.tag == BuilderEvent::FinishNode);
  const uint64_t input_len = text ? text->size() : 0;
  // A sixteenth more room than the tree needs, for the tokens an edit adds (a layout of a large
  // file whose whitespace is spoiled adds thousands): growing the arena would move it whole
  // into fresh memory. Room never written costs no memory.
  RawTree t = RawTree::with_capacity(lang, std::move(text), std::move(url), count + count / 16);
  std::vector<NodeEntry>& nodes = t.nodes_;
  // Every one of the `count` entries is written below, in order. The pages of a large arena are
  // faulted in beside the build by a thread of its own; those of a smaller one a slice at a time
  // just ahead of the writes (see memory::populate), while the slice is still in the cache.
  const size_t bytes = count * sizeof(NodeEntry);
  const memory::Prefault prefault({{nodes.data(), bytes}});
  const auto arena = reinterpret_cast<uintptr_t>(nodes.data());
  size_t faulted = bytes < memory::kPrefaultMin ? 0 : bytes;  // bytes of the arena faulted in
  const auto fault_ahead = [&](size_t written) {
    constexpr size_t kSlice = size_t(256) << 10;
    if (written * sizeof(NodeEntry) + kSlice / 2 < faulted || faulted == bytes) return;
    size_t to = std::min(bytes, faulted + kSlice);
    // Inner slices end on a page boundary, so that no page falls between two of them.
    if (to < bytes) to = ((arena + to) & ~uintptr_t(4095)) - arena;
    if (to <= faulted) return;
    memory::populate(reinterpret_cast<const void*>(arena + faulted), to - faulted);
    faulted = to;
  };
  fault_ahead(0);
  const uint8_t token_tag = lang.token_tag;

  struct Frame {
    uint64_t start;
    uint32_t acc;
  };
  std::vector<Frame> frames;
  frames.reserve(64);
  frames.push_back({0, 0});

  NodeEntry fresh;
  fresh.state = STATE_DETACHED;
  nodes.push_back(fresh);  // the root, NodeId 0
  uint32_t current = 0;
  uint32_t running = 0;

  // The last child linked so far under each open node, the root's first.
  std::vector<uint32_t> last;
  last.reserve(64);
  last.push_back(0xFFFFFFFFu);
  // Links `child` as the last child of `parent` (the innermost open node).
  const auto link_last = [&nodes, &last](uint32_t parent, uint32_t child) {
    NodeEntry& p = nodes[parent];
    const uint32_t v = last.back();
    last.back() = child;
    if (p.w0 == 0xFFFFFFFFu) p.w0 = child;
    NodeEntry& c = nodes[child];
    c.state = STATE_ATTACHED;
    c.parent = NodeId{parent};
    if (v != 0xFFFFFFFFu) nodes[v].next_sibling = NodeId{child};
  };

  // The events, and the entries about to be written, a little further on are fetched while
  // this event is handled: the build would otherwise wait at every line of both.
  constexpr size_t kEventsAhead = 64, kNodesAhead = 32;
  for (size_t i = 0; i < events.size(); ++i) {
    const BuilderEvent e = events[i];
    if (i + kEventsAhead < events.size()) __builtin_prefetch(&events[i + kEventsAhead]);
    if (nodes.size() + kNodesAhead < nodes.capacity())
      __builtin_prefetch(nodes.data() + nodes.size() + kNodesAhead, 1);
    fault_ahead(nodes.size());
    switch (e.tag) {
      case BuilderEvent::Position: {
        const uint32_t started = e.is_wide() ? wide_started(wide, e) : e.started();
        for (uint32_t n = started; n > 0; --n) {
          frames.push_back({i, 0});
          const auto id = uint32_t(nodes.size());
          nodes.push_back(fresh);
          link_last(current, id);
          last.push_back(0xFFFFFFFFu);
          current = id;
        }
        break;
      }
      case BuilderEvent::Token: {
        const auto id = uint32_t(nodes.size());
        NodeEntry tok = fresh;
        tok.tag = token_tag;
        tok.token_kind = e.kind;
        tok.w0 = running;
        tok.w1 = e.len();
        tok.offset = frames.back().acc;
        nodes.push_back(tok);
        frames.back().acc += e.len();
        running += e.len();
        link_last(current, id);
        break;
      }
      case BuilderEvent::FinishNode: {
        if (frames.size() < 2 || frames.back().start != e.marker()) [[unlikely]]
          fatal("builder: build_raw: start idx mistmatch");
        const Frame f = frames.back();
        frames.pop_back();
        if (e.kind >= token_tag) [[unlikely]]
          fatal("raw_model: can't change composite to token and vice versa");
        NodeEntry& n = nodes[current];
        n.tag = e.kind;
        n.w1 = f.acc;
        last.pop_back();
        n.offset = frames.back().acc;
        frames.back().acc += f.acc;
        current = n.parent.raw;
        break;
      }
      default:
        t.errs_.push_back(
            SyntaxError{uint8_t(e.tag - BuilderEvent::TokenExpectedError), e.kind, running});
        break;
    }
  }

  if (running != input_len) [[unlikely]]
    fatalf("builder: offset doesn't match length: {} errs = {}", running < input_len ? "<" : ">",
           collect_syntax_errors(events).empty() ? "true" : "false");
  if (frames.size() != 1) [[unlikely]]
    fatal("builder: build_raw: start idx mistmatch");

  t.set_len_offset(NodeId{0}, frames[0].acc, 0);
  t.set_root(NodeId{0});
  t.clear_modified();
  return t;
}

RawTree build_tree_from_events(const Lang& lang, SharedStr text, UrlRef url,
                               std::span<const BuilderEvent> events,
                               std::span<const WideCounters> wide) {
  return TreeAssembler::build(lang, std::move(text), std::move(url), events, wide);
}

}  // namespace qelvish::core
