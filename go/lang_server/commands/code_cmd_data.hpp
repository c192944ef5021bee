#pragma once
// The wire form of an offered code action: the record a code action's command carries as the
// first argument of "zorvantic.execute-code-cmd". Written with all nine members (doc_ver null
// when absent); read back as the editor holds it: an object (or the array of the nine values in
// field order), each member of its type or null or left out, which read as the member's default
// (false, 0, empty, absent), unknown members ignored. A member given twice never reaches the
// reader: the transport refuses such params as invalid.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/url/url.hpp"
#include "go/lang_server/command_api/command_api.hpp"

namespace qelvish::go_ls {

struct CodeCmdData {
  std::string id;
  std::string title;
  url::Url url = url::Url::parse_own("file:///");
  bool check_ver = false;
  std::optional<std::int32_t> doc_ver;
  std::uint64_t range_start = 0;
  std::uint64_t range_end = 0;
  nlohmann::json data;
  bool postfix = false;
};

nlohmann::json write_code_cmd_data(const CodeCmdData& d);
// The record, or the reader's description of the first problem ("missing field `data`").
std::expected<CodeCmdData, std::string> read_code_cmd_data(const nlohmann::json& v);

// The version check of an execution: both absent, or both present and equal.
bool doc_ver_matches(const CodeCmdData& d, std::optional<std::int32_t> current);

}  // namespace qelvish::go_ls
