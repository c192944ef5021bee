#pragma once
// The argument records of the code commands: the JSON value an action carries from its offer
// to its execution (and, for a few, the data of an inspection's diagnostic). The forms and the
// decoding rules are those of go/code_cmd/args.hpp; each record below is described once by its
// fields in field order, which is also the order of the array form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "go/checker/diag.hpp"
#include "go/code_cmd/args.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lit_forms/lit_forms.hpp"

namespace qelvish::go_code_cmds {

using core::NodeId;
using go_code_cmd::EnumNames;
using go_code_cmd::FieldList;

// ---- enumerations (written by value name) ----

// Written by the names "Assign", "AssignVarDecl" (`:=`), "PlusAssign", ... "BitAndNotAssign"
// (AssignOp::None has no name), and "Plus", "Minus", "Not", "BitComp", "Star", "Addr", "Recv".
using go_lang::AssignOp;
using go_lang::UnaryOp;
enum class PostfixVarLikeKind : std::uint8_t { Var, Const };
enum class PostfixIfKind : std::uint8_t { If, IfNot, IfNil, IfNotNil, IfEmpty, IfNotEmpty };
enum class PostfixStmtKind : std::uint8_t { For, Switch, Return, Defer };
enum class GetterSetterOption : std::uint8_t { Getter, Setter, Both };
enum class HandleKind : std::uint8_t { Handle, Wrap, Panic, Ignore };
using IterKind = go_checker::IterableKind;
enum class MoveDir : std::uint8_t { Up, Down };

extern const EnumNames kAssignOpNames;
extern const EnumNames kUnaryOpNames;
extern const EnumNames kPostfixVarLikeKindNames;
extern const EnumNames kPostfixIfKindNames;
extern const EnumNames kPostfixStmtKindNames;
extern const EnumNames kGetterSetterOptionNames;
extern const EnumNames kHandleKindNames;
extern const EnumNames kIterKindNames;
extern const EnumNames kMoveDirNames;
extern const EnumNames kIntLitChangeNames;

using go_lit_forms::IntLitChange;

// ---- records ----

struct AssignToAssignOpData {
  NodeId assign_id;  // the assignment statement
  AssignOp assign_op = AssignOp::Assign;
  NodeId bin_id;  // the binary expression on the right
  bool operator==(const AssignToAssignOpData&) const = default;
};
struct ExtractTypeRangeData {
  NodeId ty;
  std::vector<NodeId> parts;
  bool operator==(const ExtractTypeRangeData&) const = default;
};
struct ExtractFnLikeData {
  NodeId func;
  std::vector<NodeId> stmts;
  bool operator==(const ExtractFnLikeData&) const = default;
};
struct ExtractVarData {
  NodeId expr_id;
  NodeId before_id;
  bool operator==(const ExtractVarData&) const = default;
};
struct FlipCommaData {
  NodeId comma;
  NodeId before_id;
  NodeId after_id;
  bool operator==(const FlipCommaData&) const = default;
};
struct GenerateGetterSettterData {
  std::string field_name;
  NodeId field_id;
  NodeId ty_spec_id;
  GetterSetterOption option = GetterSetterOption::Getter;
  bool operator==(const GenerateGetterSettterData&) const = default;
};
struct IgnoreOrHandleData {
  NodeId expr_stmt_id;
  std::uint64_t res_count = 0;
  std::optional<std::uint64_t> ret_count;
  HandleKind handle_kind = HandleKind::Handle;
  bool operator==(const IgnoreOrHandleData&) const = default;
};
struct MoveDeclUpDownData {
  NodeId decl;
  MoveDir dir = MoveDir::Up;
  bool operator==(const MoveDeclUpDownData&) const = default;
};
struct RemoveUnusedWriteData {
  NodeId id_expr_id;
  NodeId assign_id;
  bool operator==(const RemoveUnusedWriteData&) const = default;
};
// The records that inspections attach to their diagnostics are the inspections' own.
using go_checker::CouldBeIteratedOverData;
using go_checker::UnhandledErrorData;
using go_checker::UnusedWriteData;
struct DuplicateData {
  NodeId idt;
  std::uint64_t idx = 0;
  bool operator==(const DuplicateData&) const = default;
};
struct PostfixVarLikeData {
  PostfixVarLikeKind kind = PostfixVarLikeKind::Var;
  bool operator==(const PostfixVarLikeData&) const = default;
};
struct PostfixBuiltinFuncData {
  std::string func;
  bool add_arg = false;
  bool operator==(const PostfixBuiltinFuncData&) const = default;
};
struct PostfixStdFuncData {
  std::string pack_path;
  std::string pack_name;
  std::string func;
  std::uint64_t args = 0;
  bool operator==(const PostfixStdFuncData&) const = default;
};
struct PostfixStmtData {
  PostfixStmtKind kind = PostfixStmtKind::For;
  bool operator==(const PostfixStmtData&) const = default;
};
struct PostfixAssignLikeData {
  AssignOp op = AssignOp::Assign;
  bool operator==(const PostfixAssignLikeData&) const = default;
};
struct PostfixIfData {
  PostfixIfKind kind = PostfixIfKind::If;
  bool operator==(const PostfixIfData&) const = default;
};
struct PostfixUnaryData {
  UnaryOp op = UnaryOp::Plus;
  bool operator==(const PostfixUnaryData&) const = default;
};
// clang-format off
#define QELVISH_ARG_RECORDS(X)                                                           \
  X(AssignToAssignOpData) X(ExtractTypeRangeData) X(ExtractFnLikeData) X(ExtractVarData) \
  X(FlipCommaData) X(GenerateGetterSettterData) X(IgnoreOrHandleData)                    \
  X(MoveDeclUpDownData) X(RemoveUnusedWriteData) X(CouldBeIteratedOverData)              \
  X(DuplicateData) X(PostfixVarLikeData) X(PostfixBuiltinFuncData) X(PostfixStdFuncData) \
  X(PostfixStmtData) X(PostfixAssignLikeData) X(PostfixIfData) X(PostfixUnaryData)       \
  X(UnhandledErrorData) X(UnusedWriteData)
// clang-format on

// decode_arg<R>(v) throws the "raw_code_cmd: failed from_value" failure; encode_arg(r) writes
// the object form, members sorted by name.
template <typename R>
R decode_arg(const nlohmann::json& v);
#define QELVISH_X(R)                        \
  void describe(R& r, FieldList& f);        \
  template <>                               \
  R decode_arg<R>(const nlohmann::json& v); \
  go_checker::JsonBox encode_arg(const R& r);
QELVISH_ARG_RECORDS(QELVISH_X)
#undef QELVISH_X

// ---- arguments that are not records ----

// remove.unused.init: VarInit {var decl, var spec, name token} or Assign {assign stmt, id expr}.
struct InitData {
  enum Kind : std::uint8_t { VarInit, Assign };
  Kind kind = VarInit;
  std::vector<NodeId> nodes;  // 3 for VarInit, 2 for Assign
  bool operator==(const InitData&) const = default;
};
template <>
InitData decode_arg<InitData>(const nlohmann::json& v);
go_checker::JsonBox encode_arg(const InitData& d);

// inline.emb.type: an embedded field of a struct type, or an embedded type of an interface.
struct InlineEmbTarget {
  enum Kind : std::uint8_t { StructEmbField, IntfcEmbTy };
  Kind kind = StructEmbField;
  NodeId node;
  bool operator==(const InlineEmbTarget&) const = default;
};
template <>
InlineEmbTarget decode_arg<InlineEmbTarget>(const nlohmann::json& v);
go_checker::JsonBox encode_arg(const InlineEmbTarget& d);

// change.int.lit: [literal node, change].
struct ChangeIntLitData {
  NodeId lit;
  IntLitChange change = IntLitChange::AddDigitSeps;
  bool operator==(const ChangeIntLitData&) const = default;
};
template <>
ChangeIntLitData decode_arg<ChangeIntLitData>(const nlohmann::json& v);
go_checker::JsonBox encode_arg(const ChangeIntLitData& d);

}  // namespace qelvish::go_code_cmds
