/*
 * Keeps two versioned maps in step: URL to source, and path tail to the URLs that end in it. The
 * tails are derived from the URL alone, so adding and removing a file compute the same list, and
 * nothing extra has to be stored to undo an addition. parse() stands apart and reads nothing from
 * the set.
 */
#include "pb/proj/file_set.hpp"

#include <algorithm>

#include "core/core/base/log.hpp"
#include "core/core/model/raw/raw_node.hpp"
#include "pb/lang/parser.hpp"

namespace qelvish::pb_proj {

namespace {

const log::Logger& file_set_log() {
  static const log::Logger lg = log::get("qelvish_pb_proj::file_set");
  return lg;
}

}  // namespace

pb_lang::FileRoot parse(const PbFileSrc& src) {
  core::SharedStr text = src.text ? src.text : core::make_shared_str(std::string());
  core::RawTree t = pb_lang::parse_proto(std::move(text), std::make_shared<const Url>(src.url));
  // Read before the move: t is given up to share_tree, and the root id is still needed for the
  // node built on the shared tree.
  const core::NodeId root = t.root();
  return pb_lang::FileRoot(core::RawNode(core::share_tree(std::move(t)), root));
}

std::vector<std::string> path_suffixes(const Url& u) {
  const std::vector<std::string> segs = u.segments();
  std::vector<std::string> out;
  out.reserve(segs.size());
  std::string tail;
  // The test precedes the decrement, so the unsigned index stops at 0 and a path without segments
  // gives an empty list.
  for (std::size_t i = segs.size(); i-- > 0;) {
    tail = tail.empty() ? segs[i] : segs[i] + "/" + tail;
    out.push_back(tail);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool has_dot_prefix(const Url& u) {
  return u.path().starts_with('/') && u.has_dot_segment();
}

void PbFileSet::add_suffixes(const Url& u) {
  for (std::string& s : path_suffixes(u))
    if (!suffixes_.contains_current(s, u)) suffixes_.insert(std::move(s), u);
}

void PbFileSet::update(const PbFilesUpd& upd) {
  for (const Url& u : upd.removed) {
    if (!files_.contains(u)) {
      file_set_log()->warn("pb_file_set: should contain rm file. has dot prefix = {}; ignored: {}",
                           has_dot_prefix(u) ? "true" : "false", u.as_str());
      continue;
    }
    files_.remove(u);
    for (const std::string& s : path_suffixes(u)) suffixes_.remove(s, u);
  }
  for (const PbFileSrcPtr& src : upd.added) {
    if (files_.contains(src->url))
      file_set_log()->warn("pb_file_set: should not contain added file; taken as a change: {}",
                           src->url.as_str());
    files_.insert(src->url, src);
    add_suffixes(src->url);
  }
  for (const PbFileSrcPtr& src : upd.changed) {
    if (!files_.contains(src->url)) {
      file_set_log()->warn("pb_file_set: should contain upd file; taken as an addition: {}",
                           src->url.as_str());
      // Tails are needed only for a file not held yet: a change of text leaves the URL, and so its
      // tails, as they were.
      add_suffixes(src->url);
    }
    files_.insert(src->url, src);
  }
}

}  // namespace qelvish::pb_proj
