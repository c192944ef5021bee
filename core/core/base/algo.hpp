#pragma once
// The classic algorithms (std::find, std::count, std::sort, std::stable_sort, ...) without the
// range algorithms of <algorithm>. With libstdc++ they come from its own algorithm header, which
// <algorithm> wraps together with about 4,000 lines of std::ranges algorithms and parallel
// overloads; files that search, count or sort with iterators include this header instead and stay
// lighter to compile. Other standard libraries get <algorithm>.

#include <version>

#if defined(__GLIBCXX__) && __has_include(<bits/stl_algo.h>)
#include <bits/stl_algo.h>
#else
#include <algorithm>
#endif
