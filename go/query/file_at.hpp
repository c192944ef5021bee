#pragma once
// The package and the Go file of a URL in one project snapshot: URL -> package id in the file
// map, the package data, the file by binary search. Everything that answers a question about a
// document starts here (handlers, lenses, refactorings).

#include <optional>

#include "core/url/url.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"

namespace qelvish::go_query {

// The package and the Go file of a document.
struct GoFileAt {
  go_lang::GoPack pack;
  go_lang::GoFile file;
};

// None when the URL is no Go file of the project or its package is not loaded.
std::optional<GoFileAt> get_go_file(const go_proj::GoProjSnapshot& snap, const url::Url& url);

}  // namespace qelvish::go_query
