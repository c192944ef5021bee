// generate.getter.setter: accessor methods for a field of a package-level struct type, placed
// right after the type's declaration.
//
//   type Person struct {         type Person struct {
//   	name string          ->   	name string
//   }                            }
//
//                                func (p *Person) getName() string {
//                                	return p.name
//                                }
//
//                                func (p *Person) setName(value string) {
//                                	p.name = value
//                                }
//
// Offered on a name of a named field of a struct that is directly the type of a package-level
// type definition: one action for both accessors, one per accessor, each only while the type
// has no method and no field of that accessor's name (a second declaration of the name would
// not compile). The receiver is a pointer receiver named after the type; the field's type is
// copied as written.

#include "go/code_cmd/args.hpp"
#include "go/code_cmd/common.hpp"
#include "go/code_cmds/args.hpp"
#include "go/code_cmds/cmd_results.hpp"
#include "go/code_cmds/names.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/factory/parse_check.hpp"
#include "go/lang/naming/naming.hpp"

namespace qelvish::go_code_cmds {

using namespace go_code_cmd;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

using go_lang::is_node;

struct FieldAt {
  RawNode name;       // the Id token under the cursor
  RawNode field;      // its FieldSpec
  RawNode struct_ty;  // the StructType
  RawNode spec;       // the TyDefSpec
};

// The field name token at `t` with its chain up to a package-level type definition.
std::optional<FieldAt> field_at(const RawNode& t) {
  if (!t.is_token_of(go_lang::raw(GoTokenKind::Id))) return std::nullopt;
  auto ids = t.parent();
  if (!ids || !is_node(*ids, GoNodeKind::IdList)) return std::nullopt;
  auto field = ids->parent();
  if (!field || !is_node(*field, GoNodeKind::FieldSpec)) return std::nullopt;
  // The methods are written with the field's type: a field still being typed has none.
  if (!go_lang::child<go_lang::Type>(*field)) return std::nullopt;
  auto st = field->parent();
  if (!st || !is_node(*st, GoNodeKind::StructType)) return std::nullopt;
  auto spec = st->parent();
  if (!spec || !is_node(*spec, GoNodeKind::TyDefSpec)) return std::nullopt;
  auto decl = spec->parent();
  if (!decl || !is_node(*decl, GoNodeKind::TyDecl)) return std::nullopt;
  auto root = decl->parent();
  if (!root || root->parent()) return std::nullopt;
  return FieldAt{t, *field, *st, *spec};
}

// Whether the struct declares a field (or embeds a type) named `name`.
bool struct_has_field(const RawNode& struct_ty, std::string_view name) {
  for (const RawNode& f : struct_ty.children()) {
    if (!is_node(f, GoNodeKind::FieldSpec)) continue;
    if (auto ids = go_lang::child<go_lang::IdList>(f)) {
      for (const RawNode& id : ids->node().children())
        if (id.is_token_of(go_lang::raw(GoTokenKind::Id)) && id.text().view() == name) return true;
    } else if (auto ty = go_lang::child<go_lang::Type>(f)) {
      if (auto b = go_lang::base_name(*ty); b && *b == name) return true;
    }
  }
  return false;
}

// Whether a method `name` is declared for the type `ty` in the file's syntax.
bool file_has_method(const RawNode& root, std::string_view ty, std::string_view name) {
  for (const RawNode& d : root.children()) {
    auto fn = go_lang::FnDecl<RawNode>::cast_ref(d);
    if (!fn) continue;
    auto recv = fn->recv();
    auto info = recv ? recv->parse() : std::nullopt;
    if (!info || info->ty_name.text().view() != ty) continue;
    auto n = go_lang::child_token(d, GoTokenKind::Id);
    if (n && n->text().view() == name) return true;
  }
  return false;
}

std::string type_name_of(const auto& spec) {
  auto id = go_lang::child_token(spec, GoTokenKind::Id);
  return id ? id->text_string() : std::string();
}

// The receiver's type: the type name, with its type parameters' names when it is generic.
template <typename N>
std::string recv_ty_text(const N& spec, const std::string& ty_name) {
  std::string out = ty_name;
  auto params = go_lang::child<go_lang::TyParamList>(spec);
  if (!params) return out;
  std::string names;
  for (const N& d : params->node().children()) {
    if (!d.is_composite(go_lang::raw(GoNodeKind::TyParamDecl))) continue;
    // A declaration `K, V any` holds its names in an IdList, `K any` may hold the name directly.
    auto holder = go_lang::child<go_lang::IdList>(d);
    const N from = holder ? holder->node() : d;
    for (const N& id : from.children()) {
      if (!id.is_token_of(go_lang::raw(GoTokenKind::Id))) continue;
      if (!names.empty()) names += ", ";
      names += id.text_string();
    }
  }
  return out + "[" + names + "]";
}

// The accessor declarations the run writes for a field of a type declared by `spec`. The
// field's type is copied as written, so a type still being typed may not make a declaration.
template <typename N>
std::vector<std::string> accessor_texts(const N& spec, const N& field_ty, const std::string& field,
                                        GetterSetterOption option) {
  const std::string ty_name = type_name_of(spec);
  const std::string recv = go_lang::naming::recv_name(ty_name);
  const std::string recv_ty = recv_ty_text(spec, ty_name);
  const std::string fty = field_ty.text_string();
  std::vector<std::string> texts;
  if (option != GetterSetterOption::Setter)
    texts.push_back("func (" + recv + " *" + recv_ty + ") " + prefixed_name(field, "get") + "() " +
                    fty + " {\n\treturn " + recv + "." + field + "\n}");
  if (option != GetterSetterOption::Getter)
    texts.push_back("func (" + recv + " *" + recv_ty + ") " + prefixed_name(field, "set") +
                    "(value " + fty + ") {\n\t" + recv + "." + field + " = value\n}");
  return texts;
}

class GenerateGetterSetter final : public RawCodeCmd {
 public:
  std::string_view id() const override { return "generate.getter.setter"; }

  void actions(const CmdCtx& ctx, std::span<const Diag>, CmdChecker*,
               std::vector<CmdAction>& out) const override {
    auto at = first_token_match(ctx, [](const RawNode& t) { return field_at(t); });
    if (!at) return;
    const std::string ty = type_name_of(at->spec);
    const std::string field(at->name.text().view());
    // Methods cannot be declared on `_`, and a blank field cannot be selected.
    if (ty.empty() || ty == "_" || field.empty() || field == "_") return;
    const std::string getter = prefixed_name(field, "get");
    const std::string setter = prefixed_name(field, "set");
    const RawNode root = ctx.file.ast();
    auto exists = [&](const std::string& name) {
      return pack_declares_method(ctx, ty, name) || file_has_method(root, ty, name) ||
             struct_has_field(at->struct_ty, name);
    };
    const bool has_get = exists(getter);
    const bool has_set = exists(setter);
    // Both accessors are written with the field's and the type's texts: broken ones (code still
    // being typed) would make no declaration.
    auto field_ty = go_lang::child<go_lang::Type>(at->field);
    if (!field_ty) return;
    for (const std::string& text :
         accessor_texts(at->spec, field_ty->node(), field, GetterSetterOption::Both))
      if (!go_lang::factory::parses_as_decl(text)) return;
    auto add = [&](std::string title, GetterSetterOption opt) {
      GenerateGetterSettterData d{field, at->field.id(), at->spec.id(), opt};
      offer(out, {std::move(title) + field, CmdKind::NoKind, encode_arg(d)});
    };
    if (!has_get && !has_set) add("Generate getter and setter for ", GetterSetterOption::Both);
    if (!has_get) add("Generate getter for ", GetterSetterOption::Getter);
    if (!has_set) add("Generate setter for ", GetterSetterOption::Setter);
  }

  CmdOutcome exec_raw(const CmdCtx& ctx, const nlohmann::json& args) const override {
    const auto d = decode_arg<GenerateGetterSettterData>(args);
    if (d.field_name.empty()) throw_invalid("generate_getter_setter: empty field name");
    EditCopy copy(ctx);
    const auto spec = copy.node_as<go_lang::TyDefSpec>(d.ty_spec_id);
    const auto field = copy.node_as<go_lang::FieldSpec>(d.field_id);
    auto decl = spec.node().parent();
    if (!decl) throw_failed();
    cast_node<go_lang::TyDecl>(*decl);
    auto field_ty = go_lang::child<go_lang::Type>(field.node());
    if (!field_ty) return refusal(ctx.file.url(), field.node().offset(), "The field has no type");
    const std::vector<std::string> texts =
        accessor_texts(spec.node(), field_ty->node(), d.field_name, d.option);

    const core::StModel& model = copy.root().model();
    std::vector<StNode> made;
    StNode anchor = *decl;
    for (const std::string& text : texts) {
      auto fn = go_lang::factory::mk_decl(model, text);
      if (!fn)
        return refusal(ctx.file.url(), field.node().offset(),
                       "The field's type is not complete: no method can be written with it");
      StNode ws = model.new_token(go_lang::raw(GoTokenKind::Ws), "\n\n");
      anchor.insert_after(ws);
      ws.insert_after(fn->node());
      anchor = fn->node();
      made.push_back(ws);
      made.push_back(fn->node());
    }
    copy.reprint(made);
    return copy.finish();
  }
};

}  // namespace

std::shared_ptr<const RawCodeCmd> make_generate_getter_setter() {
  return std::make_shared<GenerateGetterSetter>();
}

}  // namespace qelvish::go_code_cmds
