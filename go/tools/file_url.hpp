#pragma once
// File URLs of disk paths.

#include <optional>
#include <string_view>

#include "core/url/url.hpp"

namespace qelvish::go_tools {

// The file URL of an absolute path: "file://" followed by "/" and each element of the path,
// percent-encoded (controls, 0x7F, bytes from 0x80, and ` "#%/<>?\`{}`), or "file:///" for "/"
// itself; empty and "." elements are dropped. None for a relative path or one the URL cannot
// hold (a NUL byte).
std::optional<url::Url> file_path_to_url(std::string_view path);

}  // namespace qelvish::go_tools
