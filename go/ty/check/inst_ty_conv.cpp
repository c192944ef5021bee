// The type-expression conversion over both tree layers.
#include "go/ty/check/ty_conv_impl.hpp"

namespace qelvish::go_ty {

// L is replaced by a concrete layer before compilation, so L::Ref needs no typename here. The
// entries instantiated on L::Ref rely on the two layers having different Ref types, because a
// program may define the same explicit instantiation once.
#define QELVISH_TY_CONV_INST(L)                                                                 \
  template TyId ty_from_node<L>(TyConvCtx<L>&, const std::optional<L::Ref>&);                   \
  template SignId sign_from_func_sign<L>(TyConvCtx<L>&, const L::Ref&);                         \
  template std::vector<TyId> tys_of_param_list<L>(TyConvCtx<L>&, const L::Ref&);                \
  template std::vector<TyId> tys_of_type_list<L>(TyConvCtx<L>&, const std::optional<L::Ref>&);  \
  template TyId constraint_of_ty_elem<L>(TyConvCtx<L>&, const L::Ref&);                         \
  template std::optional<std::string> ty_base_name<L::Ref>(const L::Ref&);                      \
  template TyId mk_local_ty<L::Ref>(TyTable&, const GoPackId&, const L::Ref&, std::string_view, \
                                    core::NodeId);                                              \
  template GenericId generic_from_ty_spec<L>(TyConvCtx<L>&, const L::Ref&);
// A unit that sees just the declaration of one of these templates links against the definitions
// made here, for these two layers.
QELVISH_TY_CONV_INST(core::SharedLayer)
QELVISH_TY_CONV_INST(core::StLayer)
#undef QELVISH_TY_CONV_INST

}  // namespace qelvish::go_ty
