#pragma once
// Fixtures of the data-flow tests: a one-file package type-checked by the real checker, the
// programs of its functions, and a compact text of a program ("Nop W(x) CJ(7) .J(2) Ret", a dot
// marking a synthetic instruction).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "go/code_analysis_df/go/build_fns.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/resolve_fixture.hpp"

namespace qelvish::df::testing {

using Checker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;
using Lowering = FnLowering<Checker>;
using core::RawRef;
using go_lang::GoNodeKind;

struct DfFx {
  std::shared_ptr<go_ty::testing::MapProvider> prov;
  go_lang::GoPack pack;
  std::unique_ptr<Checker> cx;

  explicit DfFx(const std::string& src)
      : prov(go_ty::testing::provider()),
        pack(go_ty::testing::make_pack({"p", go_lang::GoPackKind::Prod}, "p", {{"a.go", src}})) {
    cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, *prov, true);
    for (auto d = root().first_child(); d; d = d->next_sibling())
      if (go_lang::Decl<RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
  }

  RawRef root() const { return go_ty::testing::file_root(cx->resolution, "a.go"); }
  // The FnDecl named `name`.
  RawRef fn(std::string_view name) const {
    for (auto d = root().first_child(); d; d = d->next_sibling()) {
      if (!d->kind().is_composite(go_lang::raw(GoNodeKind::FnDecl))) continue;
      auto id = go_ty::syn::id_token(*d);
      if (id && std::string_view(id->text()) == name) return *d;
    }
    ADD_FAILURE() << "no function " << name;
    return root();
  }
  Program program(std::string_view name) const {
    auto p = Lowering::build_func_df(*cx, fn(name));
    EXPECT_TRUE(p) << name;
    return std::move(*p);
  }
  // The name of a tracked variable: the text of its key node.
  std::string var_name(const Program& p, VarId v) const {
    return core::RawRef(root().tree(), p.key_of(v)).text_string();
  }
  std::string text(const Program& p) const {
    std::string s;
    for (InstrId i = 0; i < p.size(); ++i) {
      if (!s.empty()) s += ' ';
      if (p.is_synthetic(i)) s += '.';
      const Instr& in = p.instr(i);
      switch (in.op) {
        case Op::Read:
          s += "R(" + var_name(p, in.arg) + ")";
          break;
        case Op::Write:
          s += "W(" + var_name(p, in.arg) + ")";
          break;
        case Op::Share:
          s += "S(" + var_name(p, in.arg) + ")";
          break;
        case Op::Jmp:
          s += "J(" + std::to_string(in.arg) + ")";
          break;
        case Op::CondJmp:
          s += "CJ(" + std::to_string(in.arg) + ")";
          break;
        default:
          s += op_name(in.op);
      }
    }
    return s;
  }
  std::string text(std::string_view fn_name) const { return text(program(fn_name)); }
};

}  // namespace qelvish::df::testing
