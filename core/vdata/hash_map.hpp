#pragma once
// A versioned hash map: each key has a History of its values; the state thread writes at the
// current version of one VData, readers on any thread read at the version of their snapshot.
//
//   VData vd;
//   VHashMap<std::string, int> m(vd.reader());
//   { auto w = vd.begin_write(); m.insert("a", 1); }
//   auto view = m.view();            // pins the current version
//   view.get("a");                   // 1, whatever the writer does afterwards
//   if (auto b = vd.gc()) m.gc(*b);  // once old snapshots are gone

#include "core/vdata/hash_map_decl.hpp"
#include "core/vdata/shard.hpp"
