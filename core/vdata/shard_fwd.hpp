#pragma once
// Declarations of the sharded map and its key policies, for headers that name versioned maps
// and their views without reading or writing them. The definitions (over abseil's tables) are in
// shard.hpp, which every translation unit that touches a map's contents includes.

namespace qelvish::vdata {

struct VHash;
struct VEq;
class SlotShardLocks;
class MutexShardLocks;

template <class T>
class Shared;

template <class K, class T, class Hash, class Eq, class Locks>
class ShardedMap;

}  // namespace qelvish::vdata
