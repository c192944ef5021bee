/*
 * Converts the arguments of code commands to and from JSON. For a record type, one `describe`
 * binds the fields to a `FieldList` under their JSON names, and a macro expanded over the record
 * list builds both directions on it: `decode_arg` fills a fresh record through the list,
 * `encode_arg` writes from it. Enumerations go through the name tables defined first. `InitData`,
 * `InlineEmbTarget` and `ChangeIntLitData` are no records, so each has its own pair of functions,
 * which share one shape or name table to keep both directions in step.
 */
#include "go/code_cmds/args.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qelvish::go_code_cmds {

using go_code_cmd::decode_fields;
using go_code_cmd::encode_fields;
using Json = nlohmann::json;

namespace {

template <std::size_t N>
using Names = std::array<std::string_view, N>;

constexpr Names<13> kAssignOp = {"Assign",         "AssignVarDecl", "PlusAssign",   "MinusAssign",
                                 "MultAssign",     "DivAssign",     "ModAssign",    "BitAndAssign",
                                 "BitOrAssign",    "BitXorAssign",  "LShiftAssign", "RShiftAssign",
                                 "BitAndNotAssign"};
constexpr Names<7> kUnaryOp = {"Plus", "Minus", "Not", "BitComp", "Star", "Addr", "Recv"};
constexpr Names<2> kVarLike = {"Var", "Const"};
constexpr Names<6> kIf = {"If", "IfNot", "IfNil", "IfNotNil", "IfEmpty", "IfNotEmpty"};
constexpr Names<4> kStmt = {"For", "Switch", "Return", "Defer"};
constexpr Names<3> kGetterSetter = {"Getter", "Setter", "Both"};
constexpr Names<4> kHandle = {"Handle", "Wrap", "Panic", "Ignore"};
// The enum behind these names is the checker's `IterableKind`, not one declared in args.hpp, so a
// change to it has to be carried over here.
constexpr Names<3> kIter = {"ArrayLike", "Map", "Channel"};
constexpr Names<2> kMoveDir = {"Up", "Down"};
// `decode_arg` casts the number found through this table straight to `IntLitChange`, so the names
// must stay in the order of that enum.
constexpr Names<4> kIntLit = {"AddDigitSeps", "RemoveDigitSeps", "AddOctalLetterPrefix",
                              "RemoveOctalLetterPrefix"};

// In the order of `InitData::Kind`, because the decoded number is cast to it: "VarInit" is 0 and
// "Assign" is 1.
constexpr Names<2> kInitData = {"VarInit", "Assign"};
// Node counts parallel to `kInitData`: three nodes for "VarInit", two for "Assign". Reordering one
// array means reordering the other.
constexpr std::array<std::uint8_t, 2> kInitCounts = {3, 2};
constexpr go_code_cmd::NodeVariantShape kInitShape{"tuple variant InitData::", kInitData,
                                                   kInitCounts};
constexpr Names<2> kEmbTarget = {"StructEmbField", "IntfcEmbTy"};
// The 0 belongs to the newtype form and does not mean an empty value: the encoder passes one node
// and the decoder reads `nodes.at(0)`.
constexpr std::array<std::uint8_t, 2> kEmbCounts = {0, 0};
constexpr go_code_cmd::NodeVariantShape kEmbShape{"newtype variant InlineEmbTarget::", kEmbTarget,
                                                  kEmbCounts};

}  // namespace

// These tables are `const` at namespace scope, which alone would make them local to this file; the
// `extern` declarations in args.hpp give them external linkage.
const EnumNames kAssignOpNames{"AssignOp", kAssignOp};
const EnumNames kUnaryOpNames{"UnaryOp", kUnaryOp};
const EnumNames kPostfixVarLikeKindNames{"PostfixVarLikeKind", kVarLike};
const EnumNames kPostfixIfKindNames{"PostfixIfKind", kIf};
const EnumNames kPostfixStmtKindNames{"PostfixStmtKind", kStmt};
const EnumNames kGetterSetterOptionNames{"GetterSetterOption", kGetterSetter};
const EnumNames kHandleKindNames{"HandleKind", kHandle};
const EnumNames kIterKindNames{"IterKind", kIter};
const EnumNames kMoveDirNames{"MoveDir", kMoveDir};
const EnumNames kIntLitChangeNames{"IntLitChange", kIntLit};

// The strings are the JSON names and the call order is the order of the array form, so renaming or
// moving a call changes the values that are accepted and written. The record is taken by non-const
// reference because decoding writes through the same list.
void describe(AssignToAssignOpData& r, FieldList& f) {
  f.node("assign_id", r.assign_id)
      .enumeration("assign_op", r.assign_op, kAssignOpNames)
      .node("bin_id", r.bin_id);
}
void describe(ExtractTypeRangeData& r, FieldList& f) {
  f.node("ty", r.ty).nodes("parts", r.parts);
}
void describe(ExtractFnLikeData& r, FieldList& f) {
  f.node("func", r.func).nodes("stmts", r.stmts);
}
void describe(ExtractVarData& r, FieldList& f) {
  f.node("expr_id", r.expr_id).node("before_id", r.before_id);
}
void describe(FlipCommaData& r, FieldList& f) {
  f.node("comma", r.comma).node("before_id", r.before_id).node("after_id", r.after_id);
}
void describe(GenerateGetterSettterData& r, FieldList& f) {
  f.text("field_name", r.field_name)
      .node("field_id", r.field_id)
      .node("ty_spec_id", r.ty_spec_id)
      .enumeration("option", r.option, kGetterSetterOptionNames);
}
// `ret_count` is a `std::optional`, hence `opt_count`: an absent count stays distinct from a count
// of 0.
void describe(IgnoreOrHandleData& r, FieldList& f) {
  f.node("expr_stmt_id", r.expr_stmt_id)
      .count("res_count", r.res_count)
      .opt_count("ret_count", r.ret_count)
      .enumeration("handle_kind", r.handle_kind, kHandleKindNames);
}
void describe(MoveDeclUpDownData& r, FieldList& f) {
  f.node("decl", r.decl).enumeration("dir", r.dir, kMoveDirNames);
}
void describe(RemoveUnusedWriteData& r, FieldList& f) {
  f.node("id_expr_id", r.id_expr_id).node("assign_id", r.assign_id);
}
// The record type is declared with the checker, yet it is described here like the others, so the
// macro below can treat it the same way.
void describe(CouldBeIteratedOverData& r, FieldList& f) {
  f.node("expr_stmt_id", r.expr_stmt_id).enumeration("kind", r.kind, kIterKindNames);
}
void describe(DuplicateData& r, FieldList& f) {
  f.node("idt", r.idt).count("idx", r.idx);
}
void describe(PostfixVarLikeData& r, FieldList& f) {
  f.enumeration("kind", r.kind, kPostfixVarLikeKindNames);
}
void describe(PostfixBuiltinFuncData& r, FieldList& f) {
  f.text("func", r.func).flag("add_arg", r.add_arg);
}
void describe(PostfixStdFuncData& r, FieldList& f) {
  f.text("pack_path", r.pack_path)
      .text("pack_name", r.pack_name)
      .text("func", r.func)
      .count("args", r.args);
}
void describe(PostfixStmtData& r, FieldList& f) {
  f.enumeration("kind", r.kind, kPostfixStmtKindNames);
}
void describe(PostfixAssignLikeData& r, FieldList& f) {
  f.enumeration("op", r.op, kAssignOpNames);
}
void describe(PostfixIfData& r, FieldList& f) {
  f.enumeration("kind", r.kind, kPostfixIfKindNames);
}
void describe(PostfixUnaryData& r, FieldList& f) {
  f.enumeration("op", r.op, kUnaryOpNames);
}
void describe(UnhandledErrorData& r, FieldList& f) {
  f.node("expr_stmt_id", r.expr_stmt_id)
      .count("res_count", r.res_count)
      .opt_count("ret_count", r.ret_count);
}
void describe(UnusedWriteData& r, FieldList& f) {
  f.node("id", r.id).flag("is_decl", r.is_decl);
}

// Plain calls: `describe` of the inspections' records is found here, not beside them.
#define QELVISH_X(R)                           \
  template <>                                  \
  R decode_arg<R>(const Json& v) {             \
    R r{};                                     \
    FieldList f;                               \
    describe(r, f);                            \
    decode_fields(v, #R, f.fields());          \
    return r;                                  \
  }                                            \
  go_checker::JsonBox encode_arg(const R& r) { \
    R copy = r;                                \
    FieldList f;                               \
    describe(copy, f);                         \
    return encode_fields(f.fields());          \
  }
// Each record in the list needs a `describe` above, or this expansion does not compile. `#R`
// passes the type's own name to `decode_fields` as text. Encoding works on a copy since `describe`
// needs a mutable record while `encode_arg` receives a const one.
QELVISH_ARG_RECORDS(QELVISH_X)
#undef QELVISH_X

template <>
InitData decode_arg<InitData>(const Json& v) {
  go_code_cmd::NodeVariant nv = go_code_cmd::decode_node_variant(v, kInitShape);
  // The variant number becomes the kind and the node list is moved over in its order. An "Assign"
  // value, for example, gives kind 1 with the assignment statement first and the identifier
  // expression second.
  return InitData{static_cast<InitData::Kind>(nv.value), std::move(nv.nodes)};
}
go_checker::JsonBox encode_arg(const InitData& d) {
  return go_code_cmd::encode_node_variant({d.kind, d.nodes}, kInitShape);
}

template <>
InlineEmbTarget decode_arg<InlineEmbTarget>(const Json& v) {
  go_code_cmd::NodeVariant nv = go_code_cmd::decode_node_variant(v, kEmbShape);
  // `at` throws on an empty list, where plain indexing would be undefined.
  return InlineEmbTarget{static_cast<InlineEmbTarget::Kind>(nv.value), nv.nodes.at(0)};
}
go_checker::JsonBox encode_arg(const InlineEmbTarget& d) {
  return go_code_cmd::encode_node_variant({d.kind, {d.node}}, kEmbShape);
}

template <>
ChangeIntLitData decode_arg<ChangeIntLitData>(const Json& v) {
  // The pair is positional, literal first and change second, and the encoder passes them in the
  // same order.
  auto [lit, change] = go_code_cmd::decode_node_enum_pair(v, kIntLitChangeNames);
  return ChangeIntLitData{lit, static_cast<IntLitChange>(change)};
}
go_checker::JsonBox encode_arg(const ChangeIntLitData& d) {
  return go_code_cmd::encode_node_enum_pair(d.lit, static_cast<std::uint8_t>(d.change),
                                            kIntLitChangeNames);
}

}  // namespace qelvish::go_code_cmds
