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
  // Faults in the next slice once the writes come within half a slice of its start; `fault_at`
  // is the number of entries written at which that is due next.
  size_t fault_at = 0;
  const auto fault_ahead = [&](size_t written) {
    constexpr size_t kSlice = size_t(256) << 10;
    if (faulted != bytes) {
      size_t to = std::min(bytes, faulted + kSlice);
      // Inner slices end on a page boundary, so that no page falls between two of them.
      if (to < bytes) to = ((arena + to) & ~uintptr_t(4095)) - arena;
      if (to > faulted) {
        memory::populate(reinterpret_cast<const void*>(arena + faulted), to - faulted);
        faulted = to;
      }
    }
    if (faulted == bytes)
      fault_at = SIZE_MAX;
    else if (faulted <= kSlice / 2)
      fault_at = written;
    else
      fault_at =
          std::max(written, (faulted - kSlice / 2 + sizeof(NodeEntry) - 1) / sizeof(NodeEntry));
  };
  fault_ahead(0);
  const uint8_t token_tag = lang.token_tag;

  // The open nodes: where each began in the events, its length so far and its last child linked.
  // The innermost one lives in locals, the ones around it on the stack.
  // A frame's length and last child share one word, written and read whole: a frame popped
  // soon after its push is then read straight from that store.
  struct Frame {
    uint64_t start;
    uint64_t acc_last;  // acc | last << 32
  };
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<Frame> frames;
  frames.reserve(64);
  uint64_t top_start = 0;
  uint32_t top_acc = 0;
  uint32_t top_last = kNone;  // the root's last child so far

  NodeEntry fresh;
  fresh.state = STATE_DETACHED;
  nodes.push_back(fresh);  // the root, NodeId 0
  // The arena has room for every entry written below: its data stays where it is.
  QELVISH_ASSERT(nodes.capacity() >= count, "builder: an arena of {} entries for {}",
                 nodes.capacity(), count);
  NodeEntry* const base = nodes.data();
  uint32_t current = 0;
  uint32_t running = 0;
  uint32_t next_id = 1;

  // Links `child` as the last child of the innermost open node, `current`.
  const auto link_last = [&](uint32_t child) {
    NodeEntry& c = base[child];
    c.state = STATE_ATTACHED;
    c.parent = NodeId{current};
    if (top_last == kNone)
      base[current].w0 = child;
    else
      base[top_last].next_sibling = NodeId{child};
    top_last = child;
  };

  // The events, and the entries about to be written, a little further on are fetched while
  // this event is handled: the build would otherwise wait at every line of both. A prefetch
  // never faults, so the addresses may run past the end of either array.
  constexpr size_t kEventsAhead = 64, kNodesAhead = 32;
  const auto ahead = [](const void* p, size_t bytes) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes);
  };
  const BuilderEvent* const ev = events.data();
  const size_t n_events = events.size();
  for (size_t i = 0; i < n_events; ++i) {
    const BuilderEvent e = ev[i];
    __builtin_prefetch(ahead(ev + i, kEventsAhead * sizeof(BuilderEvent)));
    __builtin_prefetch(ahead(base + next_id, kNodesAhead * sizeof(NodeEntry)), 1);
    if (next_id >= fault_at) [[unlikely]]
      fault_ahead(next_id);
    switch (e.tag) {
      case BuilderEvent::Token: {
        const uint32_t id = next_id++;
        NodeEntry tok = fresh;
        tok.tag = token_tag;
        tok.token_kind = e.kind;
        tok.w0 = running;
        tok.w1 = e.len();
        tok.offset = top_acc;
        nodes.push_back(tok);
        top_acc += e.len();
        running += e.len();
        link_last(id);
        break;
      }
      case BuilderEvent::Position: {
        const uint32_t started = e.is_wide() ? wide_started(wide, e) : e.started();
        for (uint32_t n = started; n > 0; --n) {
          const uint32_t id = next_id++;
          nodes.push_back(fresh);
          link_last(id);
          frames.push_back({top_start, top_acc | uint64_t(top_last) << 32});
          top_start = i;
          top_acc = 0;
          top_last = kNone;
          current = id;
        }
        break;
      }
      case BuilderEvent::FinishNode: {
        if (frames.empty() || top_start != e.marker()) [[unlikely]]
          fatal("builder: build_raw: start idx mistmatch");
        if (e.kind >= token_tag) [[unlikely]]
          fatal("raw_model: can't change composite to token and vice versa");
        const Frame outer = frames.back();
        frames.pop_back();
        const auto outer_acc = uint32_t(outer.acc_last);
        NodeEntry& n = base[current];
        n.tag = e.kind;
        n.w1 = top_acc;
        n.offset = outer_acc;
        top_start = outer.start;
        top_acc = outer_acc + top_acc;
        top_last = uint32_t(outer.acc_last >> 32);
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
  if (!frames.empty()) [[unlikely]]
    fatal("builder: build_raw: start idx mistmatch");

  t.set_len_offset(NodeId{0}, top_acc, 0);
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
