/*
 * Boils a parsed file down to names and node ids, and keeps the results in a versioned map by URL.
 * collect_stub() walks the top-level statements, and collect_decl() descends from them into nested
 * blocks, passing the enclosing name along. PbStubs::update splits its work: parsing and
 * collecting run in parallel into a local vector, while the map is read and written by the calling
 * thread alone.
 */
#include "pb/proj/stubs.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/core/base/log.hpp"

namespace qelvish::pb_proj {

namespace {

using core::NodeId;
using core::RawTree;
using pb_lang::PbNodeKind;
using pb_lang::PbTokenKind;

const log::Logger& stubs_log() {
  static const log::Logger lg = log::get("qelvish_pb_proj::stubs");
  return lg;
}

std::string pack_name(const RawTree& t, NodeId root) {
  std::string out;
  const NodeId stmt = pb_lang::child_of_kind(t, root, PbNodeKind::PackStmt);
  if (stmt.is_null()) return out;
  const NodeId name = pb_lang::child_of_kind(t, stmt, PbNodeKind::PackName);
  if (name.is_null()) return out;
  for (NodeId c : core::IdChildren(t, name)) {
    const core::NodeKind k = t.kind(c);
    if (k.is_token_of(pb_lang::raw(PbTokenKind::Id)) ||
        k.is_token_of(pb_lang::raw(PbTokenKind::Dot)))
      out += t.token_text(c);
  }
  return out;
}

// Messages, enums and services under `prefix`, and what their blocks declare. Nesting is
// bounded by the parser's nesting limit.
void collect_decl(const RawTree& t, NodeId stmt, const std::string& prefix, PbStub& out) {
  const auto k = pb_lang::pb_node_kind(t, stmt);
  if (!k || (*k != PbNodeKind::MessageDeclStmt && *k != PbNodeKind::EnumDeclStmt &&
             *k != PbNodeKind::ServiceDeclStmt))
    return;
  const NodeId name = pb_lang::stmt_name_token(t, stmt);
  // Leaving here skips the block too, so "message { message B {} }" records nothing, not even B.
  if (name.is_null()) return;
  std::string qname = prefix.empty() ? std::string(t.token_text(name))
                                     : prefix + "." + std::string(t.token_text(name));
  // Services have a map of their own, so a service and a message of equal name are both kept.
  if (*k == PbNodeKind::ServiceDeclStmt) {
    out.services.insert_or_assign(qname, stmt);
  } else {
    out.types.insert_or_assign(
        qname, PbTypeEntry{stmt, *k == PbNodeKind::MessageDeclStmt ? PbTypeKind::Message
                                                                   : PbTypeKind::Enum});
  }
  const NodeId block = pb_lang::child_of_kind(t, stmt, PbNodeKind::Block);
  if (block.is_null()) return;
  // The kind check at the top ends the descent for other statements, so the body of a oneof or an
  // extend is not entered.
  for (NodeId c : core::IdChildren(t, block))
    if (pb_lang::is_pb_stmt(t, c)) collect_decl(t, c, qname, out);
}

}  // namespace

PbStub collect_stub(const pb_lang::FileRoot& root) {
  const RawTree& t = root.tree();
  PbStub stub;
  if (t.url()) stub.url = *t.url();
  stub.package = pack_name(t, root.id());
  for (NodeId c : core::IdChildren(t, root.id())) {
    if (!pb_lang::is_pb_stmt(t, c)) continue;
    collect_decl(t, c, std::string(), stub);
    if (!t.kind(c).is_composite(pb_lang::raw(PbNodeKind::ImportStmt)) ||
        !pb_lang::has_id_token(t, c, "public"))
      continue;
    const NodeId seq = pb_lang::child_of_kind(t, c, PbNodeKind::StringSeq);
    if (!seq.is_null()) stub.public_imports.insert(pb_lang::string_val_text(t, seq));
  }
  return stub;
}

void PbStubs::update(const PbFilesUpd& upd) {
  for (const Url& u : upd.removed) {
    if (!map_.contains(u)) {
      stubs_log()->warn("pb_stubs: should contain rm file; ignored: {}", u.as_str());
      continue;
    }
    map_.remove(u);
  }

  // Parsed and summarised on the pool, one source per job; applied below in batch order.
  const std::size_t n_added = upd.added.size();
  const std::size_t n = n_added + upd.changed.size();
  std::vector<PbStubPtr> stubs(n);
  // Index order is additions, then changes: with 2 added and 1 changed, index 2 reads changed[0].
  const auto src_at = [&](std::size_t i) -> const PbFileSrc& {
    return i < n_added ? *upd.added[i] : *upd.changed[i - n_added];
  };
  // Each job writes only its own slot of the presized vector, so no lock is needed; the call
  // returns when all slots are filled.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i)
                        stubs[i] = std::make_shared<const PbStub>(collect_stub(parse(src_at(i))));
                    });

  for (std::size_t i = 0; i < n; ++i) {
    const Url& u = src_at(i).url;
    // Asked afresh for each entry, so a URL listed twice counts as present the second time and its
    // later stub replaces the first.
    const bool present = map_.contains(u);
    if (i < n_added && present)
      stubs_log()->warn("pb_stubs: should not contain added file; taken as a change: {}",
                        u.as_str());
    if (i >= n_added && !present)
      stubs_log()->warn("pb_stubs: should contain upd file; taken as an addition: {}", u.as_str());
    map_.insert(u, std::move(stubs[i]));
  }
}

}  // namespace qelvish::pb_proj
