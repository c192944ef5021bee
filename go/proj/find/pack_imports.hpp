#pragma once
// Package importers: every import spec of the project that imports one package path.
//
// The project's import index names the packages whose files import the path (every package
// kind); only their files are parsed, and in each file only the leading import declarations are
// read. A file whose package clause names another package than its package is skipped. Runs on
// the caller's thread; never fails.

#include <string_view>
#include <vector>

#include "go/lang/ctx/node_ctx.hpp"
#include "go/proj/proj.hpp"

namespace qelvish::go_proj::find {

// The ImportSpec nodes whose path equals `path` byte for byte, by importer (index order), then
// file, then position.
std::vector<go_lang::NodeCtx> find_pack_imports(const GoProjSnapshot& s, std::string_view path);

}  // namespace qelvish::go_proj::find
