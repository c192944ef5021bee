/*
 * Runs each tree operation as a short borrow of the shared cell, so that copied handles can
 * coexist without holding the tree open. Reads go through a shared borrow, while edits and length
 * recomputation take the exclusive one. Node methods pass their id to the tree inside a lambda and
 * wrap resulting ids in new handles on the same model. Edits made through a node also advance the
 * cell's edit counter, which dates results keyed by node id.
 */
#include "core/core/model/st/st_model.hpp"

#include <ostream>

#include "core/core/model/nav/dump.hpp"

namespace qelvish::core {

StModel::SharedBorrow::SharedBorrow(st_detail::Cell* cell) : c(cell) {
  // The check comes before the increment because a throwing constructor gets no destructor call,
  // so a refused borrow must leave the count as it was.
  if (c->borrows < 0) [[unlikely]]
    fatal("st_model: already mutably borrowed");
  ++c->borrows;
}

StModel::ExclBorrow::ExclBorrow(st_detail::Cell* cell) : c(cell) {
  // Any outstanding borrow blocks this one: with two readers the count is 2 and the message says
  // "already borrowed"; with a writer it is -1 and says "already mutably borrowed".
  if (c->borrows != 0) [[unlikely]]
    fatal(c->borrows < 0 ? "st_model: already mutably borrowed" : "st_model: already borrowed");
  c->borrows = -1;
}

StModel::StModel(RawTree&& tree) : c_(new st_detail::Cell{1, 0, std::move(tree)}) {}

std::optional<StNode> StModel::root() const {
  NodeId r = read([](const RawTree& t) { return t.root(); });
  if (r.is_null()) return std::nullopt;
  return StNode(*this, r);
}

std::string StModel::text(NodeId id) const {
  return read([&](const RawTree& t) { return std::move(t.text(id)).into_string(); });
}

SharedStr StModel::full_text() const {
  return read([](const RawTree& t) { return t.full_text(); });
}

UrlRef StModel::url() const {
  return read([](const RawTree& t) { return t.url(); });
}

bool StModel::modified() const {
  return read([](const RawTree& t) { return t.modified(); });
}

StNode StModel::new_token(uint8_t kind, std::string_view text) const {
  return StNode(*this, write([&](RawTree& t) { return t.new_token(kind, text); }));
}

StNode StModel::import(const RawTree& src, NodeId id) const {
  // Takes the exclusive borrow of this model while the caller still holds src, so src must belong
  // to another cell. The edit counter stays put.
  return StNode(*this, write([&](RawTree& t) { return RawTree::copy_subtree_to(src, id, t); }));
}

// ---- StNode ----

std::optional<StNode> StNode::if_attached(const StModel& model, NodeId id) {
  // Null is ruled out first, so the state lookup only sees a real id.
  if (id.is_null()) return std::nullopt;
  if (model.read([&](const RawTree& t) { return t.state(id); }) == 0) return std::nullopt;
  return StNode(model, id);
}

NodeKind StNode::kind() const {
  return model_.read([&](const RawTree& t) { return t.kind(id_); });
}

StNode StNode::first_leaf() const {
  return StNode(model_, model_.read([&](const RawTree& t) { return t.first_leaf(id_); }));
}

StNode StNode::last_leaf() const {
  return StNode(model_, model_.read([&](const RawTree& t) { return t.last_leaf(id_); }));
}

std::optional<StNode> StNode::next_leaf() const {
  return nav(&RawTree::next_leaf);
}
std::optional<StNode> StNode::prev_leaf() const {
  return nav(&RawTree::prev_leaf);
}

uint32_t StNode::len() const {
  return model_.write([&](RawTree& t) { return t.compute_len(id_); });
}

uint32_t StNode::offset() const {
  return model_.write([&](RawTree& t) {
    // An absolute position depends on text outside this subtree, so lengths are refreshed from the
    // topmost node, not just from id_.
    t.compute_len(t.top(id_));
    return t.abs_start(id_);
  });
}

TextRange StNode::range() const {
  return model_.write([&](RawTree& t) {
    t.compute_len(t.top(id_));
    return t.range(id_);
  });
}

std::vector<StNode> StNode::tokens_at_offset(uint64_t offset) const {
  const RawTree::LeafPair p = model_.write([&](RawTree& t) {
    t.compute_len(t.top(id_));
    return t.tokens_at_offset(id_, offset);
  });
  std::vector<StNode> out;
  out.reserve(p.count);
  for (uint8_t i = 0; i < p.count; ++i) out.emplace_back(model_, p.ids[i]);
  return out;
}

void StNode::check_same_model(const StNode& n) const {
  // An id is only meaningful in its own tree; in another model the same number could name an
  // unrelated node.
  QELVISH_ASSERT(n.model_.c_ == model_.c_, "st_model: node {} belongs to another model", n.id_.raw);
}

void StNode::set_token_text(std::string_view text) const {
  model_.write([&](RawTree& t) { t.set_token_text(id_, text); });
  // Reached only if the write returned, so an edit that throws is not counted.
  ++model_.c_->edits;
}

void StNode::set_kind(uint8_t kind) const {
  model_.write([&](RawTree& t) { t.set_kind(id_, kind); });
  ++model_.c_->edits;
}

void StNode::detach() const {
  model_.write([&](RawTree& t) { t.detach(id_); });
  ++model_.c_->edits;
}

void StNode::insert_before(const StNode& node) const {
  check_same_model(node);
  // This borrow must end before the write starts: nested, the count would be 1 and the exclusive
  // borrow would fail.
  const NodeId p = model_.read([&](const RawTree& t) { return t.parent(id_); });
  QELVISH_ASSERT(!p.is_null(), "st_model: insert_before on a node without a parent");
  model_.write([&](RawTree& t) { t.insert_child(p, node.id_, id_); });
  ++model_.c_->edits;
}

void StNode::insert_after(const StNode& node) const {
  check_same_model(node);
  const auto [p, next] =
      model_.read([&](const RawTree& t) { return std::pair(t.parent(id_), t.next_sibling(id_)); });
  QELVISH_ASSERT(!p.is_null(), "st_model: insert_after on a node without a parent");
  // For the last child next is null, which makes this an append, as in append_child.
  model_.write([&](RawTree& t) { t.insert_child(p, node.id_, next); });
  ++model_.c_->edits;
}

void StNode::append_child(const StNode& node) const {
  check_same_model(node);
  model_.write([&](RawTree& t) { t.insert_child(id_, node.id_, NodeId::null()); });
  ++model_.c_->edits;
}

void StNode::prepend_child(const StNode& node) const {
  check_same_model(node);
  model_.write([&](RawTree& t) { t.insert_child(id_, node.id_, t.first_child(id_)); });
  ++model_.c_->edits;
}

void StNode::insert_all_after(std::span<const StNode> nodes) const {
  const StNode* prev = this;
  for (const StNode& n : nodes) {
    prev->insert_after(n);
    // Moving the anchor keeps the given order: X with [A, B] becomes X, A, B, whereas anchoring
    // both on X would give X, B, A. An empty span changes nothing.
    prev = &n;
  }
}

void StNode::insert_pair_after(const StNode& a, const StNode& b) const {
  insert_after(a);
  a.insert_after(b);
}

void StNode::replace_with(const StNode& node) const {
  check_same_model(node);
  const NodeId p = model_.read([&](const RawTree& t) { return t.parent(id_); });
  QELVISH_ASSERT(!p.is_null(), "st_model: replace_with on a node without a parent");
  model_.write([&](RawTree& t) {
    // Insertion comes first because id_ marks the position and must still be under p. Both steps
    // share one borrow and count as one edit.
    t.insert_child(p, node.id_, id_);
    t.detach(id_);
  });
  ++model_.c_->edits;
}

StNode StNode::clone_subtree() const {
  return StNode(model_, model_.write([&](RawTree& t) { return t.clone_subtree(id_); }));
}

StNode StNode::copy_into(const StModel& dst) const {
  // With the same model, the shared borrow held below would make the exclusive borrow inside
  // import fail.
  QELVISH_ASSERT(!dst.same_model(model_), "st_model: copy_into the node's own model");
  return model_.read([&](const RawTree& src) { return dst.import(src, id_); });
}

std::string StNode::dump() const {
  std::string out;
  dump_subtree(*this, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const StNode& n) {
  return os << n.dump();
}

}  // namespace qelvish::core
