#pragma once
// File URLs and the disk paths they name.
//
// The server compares paths in canonical form: canonical_file_url resolves the symbolic links
// on the way to a file, so that a workspace reached through a linked folder and a document
// opened under its real path meet as one file. Links to folders are resolved wherever they
// sit; a link to anything else keeps its own name in its resolved folder, as a folder listing
// shows it. The part of a path that does not exist (a file not saved yet, a file just deleted)
// is kept as it is below its nearest existing folder.

#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace qelvish::url {

// The file URL of an absolute path: "file://" followed by "/" and each element of the path,
// percent-encoded (controls, 0x7F, bytes from 0x80, and ` "#%/<>?\`{}`), or "file:///" for "/"
// itself; empty and "." elements are dropped. None for a relative path or one the URL cannot
// hold (a NUL byte).
std::optional<Url> file_path_to_url(std::string_view path);

// The absolute disk path of a file URL: host empty or "localhost", path beginning with "/",
// segments percent-decoded to raw bytes. None when the URL cannot be converted.
std::optional<std::string> file_url_to_path(const Url& u);

// The canonical form of an absolute path (see above); the path itself when no folder on its
// way can be resolved.
std::string canonical_path(const std::string& path);

// The URL of the canonical path of a local file URL (no query, no fragment); any other URL, and
// a URL whose path has no links on its way, comes back as it is. A path below the target of a
// followed link (below) is named below the link instead.
Url canonical_file_url(const Url& u);

// Folders reached through a link inside a workspace, which the file mirror holds under the
// link's name, as the go command does (a package folder linked into a module is one of the
// module's packages): canonical_file_url names every file below `real` (a canonical path) below
// `link`, the innermost such target first. Each add is undone by one remove of the same link.
// One table per process, read from any thread.
void add_followed_link(const Url& link, const std::string& real);
void remove_followed_link(const Url& link);

}  // namespace qelvish::url
