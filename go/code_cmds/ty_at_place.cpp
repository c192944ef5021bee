/*
 * Decides whether a type from the type table can be spelled in source at a given place, and holds
 * closing steps for commands that write generated code: adding imports, collecting text edits per
 * file, and answering with an error. The check is a recursive walk: a depth guard wraps a dispatch
 * on the type's kind, which sends each component back through the guard, and one component that
 * cannot be written rejects the whole type. The import and edit steps report failure by throwing
 * CmdFailure, while a refusal tied to a position is returned as an ordinary result.
 */
#include "go/code_cmds/ty_at_place.hpp"

#include "go/code_cmd/file_edits.hpp"
#include "go/code_cmd/raw_cmd.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/ty/ty/limits.hpp"

namespace qelvish::go_code_cmds {

using namespace go_ty;

namespace {

bool unexported(std::string_view name) {
  return go_proj::find::is_unexported_name(name);
}

class Writable {
 public:
  Writable(const TyTable& t, std::string_view cur_path, std::span<const OwnedDeclRef> visible)
      : t_(t), cur_(cur_path), visible_(visible) {}

  // All recursion passes through here, so a type that nests too deeply or contains itself ends as
  // not writable instead of exhausting the stack. The count drops again on return, so siblings
  // such as a map's key and value start at the same depth.
  bool ty(TyId id) {
    if (depth_ >= kMaxTyDepth) return false;
    ++depth_;
    const bool ok = body(id);
    --depth_;
    return ok;
  }

 private:
  // Whether the name, written bare, means the package-level type `path`.`name` (or, for
  // "builtin", the universe's): no visible declaration of that name is anything else.
  bool bare_name_means(std::string_view path, std::string_view name) const {
    // One disagreeing declaration is enough to fail, so the loop does not stop at a match. With a
    // variable called `string` in scope, neither `string` nor `[]string` can be written. An alias
    // passes if its target is the wanted type, and a name that nothing visible declares passes
    // too.
    for (const OwnedDeclRef& d : visible_) {
      const auto* ty = d.get_if<OwnedDeclRef::Ty>();
      const auto* alias = d.get_if<OwnedDeclRef::TyAlias>();
      const std::string& n =
          std::visit([](const auto& v) -> const std::string& { return v.name; }, d.v);
      if (n != name) continue;
      const OwnedTyTarget* target = ty ? &ty->target : alias ? &alias->target : nullptr;
      const auto* q = target ? std::get_if<OwnedTyTarget::QName>(&target->v) : nullptr;
      if (!q || q->pid.path != path || q->name != name) return false;
    }
    return true;
  }

  // Name, declaring node and file must all match, since two functions can each declare their own
  // `T`. Here a name not found means false, the reverse of bare_name_means: a local type has no
  // spelling outside its scope.
  bool local_visible(const TyData::Local& l) const {
    for (const OwnedDeclRef& d : visible_) {
      const auto* ty = d.get_if<OwnedDeclRef::Ty>();
      if (!ty || ty->name != l.name) continue;
      const auto* loc = std::get_if<OwnedTyTarget::Local>(&ty->target.v);
      return loc && loc->id == l.node && loc->url == l.file;
    }
    return false;
  }

  bool list(TyList l) {
    for (TyId e : t_.ty_list(l))
      if (!ty(e)) return false;
    return true;
  }

  // Go's function types cannot have type parameters, so a generic signature is rejected outright.
  bool sign(SignId id) {
    const Sign& s = t_.sign(id);
    return t_.param_list(s.tparams).empty() && list(s.params) && list(s.results);
  }

  bool body(TyId id) {
    // Go has no syntax for the type of an untyped constant, so this is settled before the kind is
    // looked at.
    if (untyped_kind_of(t_, id) != kNoConst) return false;
    const TyData d = t_.data_of(id);
    switch (d.kind()) {
      case TyKind::Named: {
        const auto& n = d.as<TyData::Named>();
        // Types of the current package and the universe are written without a qualifier and can be
        // shadowed. Any other package's type is written qualified, so only its being exported
        // matters.
        if (n.path == cur_ || n.path == "builtin") return bare_name_means(n.path, n.name);
        return !unexported(n.name);
      }
      case TyKind::Local:
        return local_visible(d.as<TyData::Local>());
      case TyKind::Basic: {
        // `byte` and `rune` are written as what they alias; `comparable` is no value type.
        const BasicKind k = d.as<TyData::Basic>().kind;
        if (k == BasicKind::Comparable) return false;
        return bare_name_means("builtin", basic_kind_go_name(k));
      }
      case TyKind::Arr:
        return d.as<TyData::Arr>().len.has_value() && ty(d.as<TyData::Arr>().elem);
      case TyKind::Slice:
        return ty(d.as<TyData::Slice>().elem);
      case TyKind::Ptr:
        return ty(d.as<TyData::Ptr>().elem);
      case TyKind::Chan:
        return ty(d.as<TyData::Chan>().elem);
      case TyKind::Map:
        return ty(d.as<TyData::Map>().key) && ty(d.as<TyData::Map>().value);
      case TyKind::Inst:
        return ty(d.as<TyData::Inst>().base) && list(d.as<TyData::Inst>().args);
      case TyKind::Func:
        return sign(d.as<TyData::Func>().sign);
      case TyKind::Struct:
        for (FieldId f : t_.field_list(d.as<TyData::Struct>().fields)) {
          const FieldView fv = t_.field_of(f);
          // An embedded field takes its name from its type, so `struct{ int }` is left to the type
          // check below, while `struct{ n int }` fails here. The test ignores which package the
          // struct came from.
          if (unexported(fv.name) && !fv.embedded) return false;
          if (!ty(fv.ty)) return false;
        }
        return true;
      case TyKind::Intfc: {
        const auto& i = d.as<TyData::Intfc>();
        for (MethodId m : t_.method_list(i.methods)) {
          const Method& mr = t_.method(m);
          if (unexported(t_.str(mr.name)) || !sign(mr.sign)) return false;
        }
        return list(i.embedded);
      }
      case TyKind::Union:
        return list(d.as<TyData::Union>().terms);
      case TyKind::Tilde:
        return ty(d.as<TyData::Tilde>().ty);
      default:  // type parameters, errors, packages, tuples, nil
        return false;
    }
  }

  const TyTable& t_;
  std::string_view cur_;
  std::span<const OwnedDeclRef> visible_;
  int depth_ = 0;
};

}  // namespace

bool ty_writable_at(const TyTable& t, TyId ty, std::string_view cur_path,
                    std::span<const OwnedDeclRef> visible) {
  return Writable(t, cur_path, visible).ty(ty);
}

void add_planned_imports(const core::StNode& root, std::span<const go_code_mods::NewImport> imports,
                         std::vector<core::StNode>& reprint) {
  go_lang::imports::ImportRequest req;
  for (const go_code_mods::NewImport& i : imports) req.push_back({i.path, i.alias});
  auto imp = go_lang::imports::add_import(root, std::move(req));
  if (!imp) throw go_code_cmd::CmdFailure(go_code_cmd::CmdError::internal(imp.error().message));
  // No declaration was changed, so `reprint` stays as it was.
  if (!*imp) return;
  // Specs in order, as gofmt keeps them (the declaration goes to `reprint`).
  go_code_mods::sort_import_specs(**imp, reprint);
}

go_code_cmd::FileEdits changed_file_edits(const go_lang::GoPack& old_pack,
                                          const go_lang::StGoPack& edited, const url::Url& doc) {
  go_code_cmd::FileEdits out;
  for (auto& [url, edits] : go_lang::pack_text_edits(old_pack, edited))
    if (!edits.empty() || url == doc) out.emplace(url, std::move(edits));
  // Runs on the filtered edits, and a reason returned here discards them all: the caller gets the
  // exception, not a partial set.
  if (std::optional<std::string> why = go_code_cmd::refuse_skipped_bodies(out, old_pack))
    throw go_code_cmd::CmdFailure(go_code_cmd::CmdError::refused(std::move(*why)));
  return out;
}

// The result carries one error annotation at `offset` and no text edits, so the document stays
// unchanged.
go_code_cmd::CodeCmdResult refusal(const url::Url& doc, std::uint32_t offset, std::string why) {
  go_code_cmd::CodeCmdResult r;
  r.url = doc;
  r.changes.push_back(
      go_code_cmd::AnnotateLine{std::move(why), offset, go_code_cmd::AnnotationKind::Error});
  return r;
}

}  // namespace qelvish::go_code_cmds
