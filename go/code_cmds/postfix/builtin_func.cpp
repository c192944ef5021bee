// postfix.builtin.funcs: the selector `x.<word>` becomes a call of a builtin function with `x`
// as its first argument; for delete, append and make a second argument `arg` follows, selected
// for the user to type over.
//
//   items.len      =>  len(items)
//   m.delete       =>  delete(m, arg)
//   ch.close       =>  close(ch)
//
// The functions whose result may go unused (print, println, panic, close, delete) are offered
// where the selector is a whole statement, the others inside expressions; each only for
// operands it accepts. A package name gets none.

#include "go/code_cmds/args.hpp"
#include "go/code_cmds/postfix/common.hpp"

namespace qelvish::go_code_cmds {

namespace {

using namespace postfix;
using go_code_cmd::CmdOutcome;
using go_ty::TyData;

struct Builtin {
  std::string_view name;
  bool add_arg;
  bool stmt;  // used as a statement (its result, if any, may go unused)
  bool (*fits)(const OperandTy&);
};

constexpr Builtin kBuiltins[] = {
    {"print", false, true, [](const OperandTy& t) { return t.value(); }},
    {"println", false, true, [](const OperandTy& t) { return t.value(); }},
    {"panic", false, true,
     [](const OperandTy& t) { return t.value() || t.mode == OperandTy::Mode::Nil; }},
    {"len", false, false, [](const OperandTy& t) { return t.lenable(); }},
    {"cap", false, false, [](const OperandTy& t) { return t.capable(); }},
    {"close", false, true, [](const OperandTy& t) { return t.chan_send(); }},
    {"new", false, false, [](const OperandTy& t) { return t.mode == OperandTy::Mode::Type; }},
    {"delete", true, true,
     [](const OperandTy& t) { return t.value() && t.under.is<TyData::Map>(); }},
    {"append", true, false,
     [](const OperandTy& t) { return t.value() && t.under.is<TyData::Slice>(); }},
    {"make", true, false, [](const OperandTy& t) { return t.makeable(); }},
};

class PostfixBuiltinFuncs final : public go_code_cmd::RawCodeCmd {
 public:
  std::string_view id() const override { return "postfix.builtin.funcs"; }

  void postfix(const CmdCtx& ctx, const PostfixInput& input,
               std::vector<PostfixItem>& out) const override {
    auto op = operand_at(ctx, &input, false);
    if (!op || !op->expr) return;
    if (op->ty && op->ty->mode == OperandTy::Mode::Pack) return;
    for (const Builtin& b : kBuiltins) {
      if (b.stmt != op->stmt || !op->allows(b.fits)) continue;
      const std::string name(b.name);
      push_item(out, id(),
                {name, name + "(expr)", go_code_cmd::kItemFunction,
                 encode_arg(PostfixBuiltinFuncData{name, b.add_arg})});
    }
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto data = decode_arg<PostfixBuiltinFuncData>(args);
    PostfixEdit e(ctx, false, "builtin_func: no selector");
    const std::string head = data.func + "(" + e.expr_text;
    const core::StNode call = e.replace_by_expr(e.sel, head + (data.add_arg ? ", arg)" : ")"));
    if (!data.add_arg) return finish(e, e.end_of(call));
    return finish(e, e.start_of(call) + static_cast<std::uint32_t>(head.size()) + 2, 3);
  }
};

}  // namespace

std::shared_ptr<const go_code_cmd::RawCodeCmd> make_postfix_builtin_funcs() {
  return std::make_shared<PostfixBuiltinFuncs>();
}

}  // namespace qelvish::go_code_cmds
