#pragma once
// The Go counterparts of `.proto` declarations: the Go package generated from a `.proto` file
// and, for every message, enum, service and rpc, the package-level Go declaration the Protocol
// Buffers Go generators make of it.
//
// Names follow what the generators produce: a declaration's package-relative full name
// ("Outer.Inner", "user_info.inner_part") goes through go_camel_case, so Outer.Inner becomes
// Outer_Inner, user_info.inner_part becomes UserInfoInnerPart, a service greeter_svc gets the
// interfaces GreeterSvcServer and GreeterSvcClient, and an rpc say_hello the method SayHello.
//
// Everything here reads the request's snapshot and the document's tree; nothing fails on bad
// input (a document without options, names or blocks yields no package or fewer targets).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/proj.hpp"
#include "pb/lang/ast.hpp"

namespace qelvish::go_ls::lenses::proto {

// The Go identifier the generators derive from a proto name: words start upper case; an "_"
// before a lower-case letter is dropped, and so is a "." before one; another "." becomes "_";
// a leading "_" (or one right after a ".") becomes "X"; digits stay.
std::string go_camel_case(std::string_view proto_name);

enum class PbGoTargetKind : std::uint8_t {
  MessageTy,
  EnumTy,
  ServerTy,
  ClientTy,
  ServerMethod,
  ClientMethod
};

struct PbGoTarget {
  PbGoTargetKind kind;
  // The message, enum, service or rpc statement in the document's tree.
  core::NodeId decl;
  go_proj::find::ExtRefTarget target;
};

// The Go package generated from the document: the package named by the first top-level
// `option go_package = "path[;name]"` when the project has it; otherwise (no such option, or
// its package is not in the project) the package of the `.pb.go` file next to the document.
// None when neither gives a package.
std::optional<std::string> find_proto_go_pack(const pb_lang::FileRoot& root, const url::Url& doc,
                                              const go_proj::GoProjSnapshot& snap);

// Whether the statement's name is part of the full names declared inside it: messages, groups
// (each declares a message), enums and services; a oneof's name is not.
bool opens_type_scope(const core::RawTree& t, core::NodeId n);
// The names of the named scope statements from the node up to the root, innermost first.
std::vector<std::string_view> decl_names_outward(const core::RawTree& t, core::NodeId node);

// The package-relative full name of a declaration ("Outer.Inner.Kind").
std::string pb_full_name(const core::RawTree& t, core::NodeId decl);
// Its Go type name (go_camel_case of the full name).
std::string pb_go_type_name(const core::RawTree& t, core::NodeId decl);

// The targets of every named message (groups included), enum, service and rpc, in document
// order: a service gives ServerTy and ClientTy, then ServerMethod and ClientMethod for each of
// its rpcs.
std::vector<PbGoTarget> collect_pb_go_targets(const pb_lang::FileRoot& root,
                                              const std::string& go_pack_path);

}  // namespace qelvish::go_ls::lenses::proto
