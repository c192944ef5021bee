/*
 * Turns types, signatures and type lists into text, either in a structural debug form or in Go
 * syntax. Both writers append to the caller's string and recurse through ty(), which bounds depth
 * and total steps. The Go writer takes its mode from the qualifier: stub names give display text,
 * with placeholders where Go has no spelling, while import names give source text, where such a
 * type makes the call return false. The string then holds a partial text that the caller must
 * drop. ty_debug_texts_match works on finished debug texts and depends on how the debug writer
 * spells arrays.
 */
#include "go/ty/ty/text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "go/ty/stub/stub.hpp"
#include "go/ty/ty/limits.hpp"

namespace qelvish::go_ty {

std::optional<std::string> PackQualifier::qualifier(std::string_view path) const {
  // None and an empty name differ here: none means the file has no name for the package and makes
  // the Go writer fail, while an empty name means that the type is written without a qualifier.
  if (kind_ == Kind::ImportNames) {
    // Types of test packages are imported under the production identity.
    const std::string* name = find_name_(names_, GoPackId{std::string(path), GoPackKind::Prod});
    if (!name) return std::nullopt;
    return *name;
  }
  // From here on there is always an answer: nothing for the current path, the stub's package name
  // if the provider has a stub, else the path in brackets, so a/b without a stub becomes [a/b].
  if (path == cur_path_) return std::string();
  if (auto stub = provider_->get_stub(GoPackId{std::string(path), GoPackKind::Prod}))
    return std::string(stub->pack_name());
  return fmt::format("[{}]", path);
}

void write_quoted(std::string_view s, std::string& out) {
  out += '"';
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the character, or past ill-formed bytes with a negative c, so each pass
    // makes progress and the cases below may continue without touching i.
    U8_NEXT(p, i, n, c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0) {
      out += "\\u{fffd}";  // a byte that is not UTF-8
    } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !u_isprint(c))) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      // Copies the source bytes from start to i, so a multi-byte character needs no encoding
      // again.
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
}

namespace {

void write_node_id(core::NodeId id, std::string& out) {
  if (id.is_null())
    out += "null";
  else
    fmt::format_to(std::back_inserter(out), "id({})", id.raw);
}

// Writes the structural form. depth_ returns to its old value after each type, but steps_ only
// grows, so everything written through one writer draws on the same step budget.
class DebugWriter {
 public:
  DebugWriter(const TyTable& t, std::string& out) : t_(t), out_(out) {}

  void ty(TyId id) {
    // The text equals that of an error type with the same message. For 300 nested pointers the
    // result is 256 stars followed by err("Type is nested too deeply"), as the 257th call finds
    // depth_ at 256.
    if (depth_ >= kMaxTyDepth || ++steps_ > kMaxTySteps) {
      out_ += "err(";
      write_quoted(depth_ >= kMaxTyDepth ? kTyTooDeep : kTyTooLarge, out_);
      out_ += ")";
      return;
    }
    ++depth_;
    auto [d, k] = t_.data_of_with_cnst(id);
    // The constant kind was split off the description, so it is written here as a wrapper around
    // the body: cnst(kind, body).
    if (k != kNoConst) {
      out_ += "cnst(";
      out_ += const_kind_name(static_cast<ConstKind>(k));
      out_ += ", ";
    }
    body(d);
    if (k != kNoConst) out_ += ")";
    --depth_;
  }

  void list(TyList l) {
    bool first = true;
    for (TyId e : t_.ty_list(l)) {
      if (!first) out_ += ',';
      first = false;
      ty(e);
    }
  }

  void tparams(RecList l) {
    bool first = true;
    for (ParamId pid : t_.param_list(l)) {
      if (!first) out_ += '"';
      first = false;
      const Param& p = t_.param(pid);
      out_ += t_.str(p.name);
      if (auto c = p.constraint()) {
        out_ += ':';
        ty(*c);
      }
    }
  }

  void sign(SignId id) {
    // Writing does not intern, so this reference can be held across the recursive calls; the
    // rebuilding walks must copy instead.
    const Sign& s = t_.sign(id);
    if (!s.tparams.empty()) {
      out_ += '[';
      tparams(s.tparams);
      out_ += ']';
    }
    // Both lists keep their parentheses even when empty, so a function without parameters or
    // results reads ()->().
    out_ += '(';
    list(s.params);
    out_ += ")->(";
    list(s.results);
    out_ += ')';
  }

 private:
  void body(const TyData& d) {
    switch (d.kind()) {
      case TyKind::Named: {
        const auto& n = d.as<TyData::Named>();
        out_ += "named(";
        write_pack_id(n.path, n.kind, out_);
        out_ += ',';
        out_ += n.name;
        out_ += ')';
        return;
      }
      case TyKind::Local: {
        // File and node are part of the text, which tells apart two local types that share a name
        // and a package.
        const auto& l = d.as<TyData::Local>();
        out_ += "local(";
        write_pack_id(l.path, l.kind, out_);
        out_ += ',';
        out_ += l.file.as_str();
        out_ += ',';
        out_ += l.name;
        out_ += ',';
        write_node_id(l.node, out_);
        out_ += ')';
        return;
      }
      case TyKind::Arr: {
        const auto& a = d.as<TyData::Arr>();
        out_ += "arr(";
        // ty_debug_texts_match looks for exactly "arr(None," and "arr(Some(n),", so a change to
        // this spelling must be made there too.
        if (a.len)
          fmt::format_to(std::back_inserter(out_), "Some({})", *a.len);
        else
          out_ += "None";
        out_ += ',';
        ty(a.elem);
        out_ += ')';
        return;
      }
      case TyKind::Slice: {
        const auto& s = d.as<TyData::Slice>();
        out_ += s.variadic ? "sl(true," : "sl(false,";
        ty(s.elem);
        out_ += ')';
        return;
      }
      case TyKind::Struct: {
        out_ += "struct{";
        for (FieldId f : t_.field_list(d.as<TyData::Struct>().fields)) {
          FieldView fv = t_.field_of(f);
          out_ += fv.name;
          out_ += ':';
          ty(fv.ty);
          // The mark follows the field's type, so an embedded field still shows its name:
          // struct{A:...emb}.
          if (fv.embedded) out_ += "emb";
        }
        out_ += '}';
        return;
      }
      case TyKind::Ptr:
        out_ += '*';
        ty(d.as<TyData::Ptr>().elem);
        return;
      case TyKind::Func:
        sign(d.as<TyData::Func>().sign);
        return;
      case TyKind::Intfc: {
        const auto& i = d.as<TyData::Intfc>();
        out_ += "intfc{[";
        list(i.embedded);
        out_ += ']';
        for (MethodId m : t_.method_list(i.methods)) {
          const Method& mr = t_.method(m);
          out_ += t_.str(mr.name);
          out_ += ':';
          sign(mr.sign);
          out_ += ';';
        }
        out_ += '}';
        return;
      }
      case TyKind::Map: {
        const auto& m = d.as<TyData::Map>();
        out_ += "m(";
        ty(m.key);
        out_ += ',';
        ty(m.value);
        out_ += ')';
        return;
      }
      case TyKind::Chan: {
        const auto& c = d.as<TyData::Chan>();
        out_ += "ch(";
        out_ += chan_dir_name(c.dir);
        out_ += ',';
        ty(c.elem);
        out_ += ')';
        return;
      }
      case TyKind::Inst: {
        const auto& i = d.as<TyData::Inst>();
        ty(i.base);
        out_ += '[';
        list(i.args);
        out_ += ']';
        return;
      }
      case TyKind::Basic:
        out_ += "bi(";
        out_ += basic_kind_name(d.as<TyData::Basic>().kind);
        out_ += ')';
        return;
      case TyKind::TyVar:
        out_ += "tv(";
        out_ += d.as<TyData::TyVar>().name;
        out_ += ')';
        return;
      case TyKind::Pack:
        out_ += "pack(";
        write_quoted(d.as<TyData::Pack>().path, out_);
        out_ += ')';
        return;
      case TyKind::TyConst:
        out_ += "tyconst(";
        ty(d.as<TyData::TyConst>().ty);
        out_ += ')';
        return;
      case TyKind::Tuple:
        out_ += "tpl(";
        list(d.as<TyData::Tuple>().elems);
        out_ += ')';
        return;
      case TyKind::Nil:
        out_ += "nil";
        return;
      case TyKind::Untyped: {
        out_ += "unt";
        const std::uint8_t k = d.as<TyData::Untyped>().kind;
        // Without a known kind the text is just unt, with no parentheses.
        if (k != kNoConst) {
          out_ += '(';
          out_ += const_kind_name(static_cast<ConstKind>(k));
          out_ += ')';
        }
        return;
      }
      case TyKind::Cnst:
        // ty() has already taken the wrapper off, so one found here means a constant wrapped in
        // another, which the table must not hold.
        core::fatal("go_ty: nested constant wrapper in a debug text");
      case TyKind::Err:
        out_ += "err(";
        write_quoted(d.as<TyData::Err>().msg, out_);
        out_ += ')';
        return;
      case TyKind::Union:
        out_ += "un(";
        list(d.as<TyData::Union>().terms);
        out_ += ')';
        return;
      case TyKind::Tilde:
        out_ += '~';
        ty(d.as<TyData::Tilde>().ty);
        return;
    }
  }

  const TyTable& t_;
  std::string& out_;
  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

// Names an untyped constant for display, where the reader should see that it has no fixed type
// yet; source text uses untyped_default instead.
std::string_view untyped_display(ConstKind k) {
  switch (k) {
    case ConstKind::String:
      return "untyped string";
    case ConstKind::Bool:
      return "untyped bool";
    case ConstKind::Int:
      return "untyped int";
    case ConstKind::Rune:
      return "untyped rune";
    case ConstKind::Float:
      return "untyped float";
    case ConstKind::Complex:
      return "untyped complex";
    case ConstKind::Unk:
      return "untyped";
  }
  // Reached only by a value outside the enumerators, which is possible because callers cast a
  // stored byte to ConstKind.
  return "untyped";
}

// The type an untyped constant gets when nothing else decides; none for an unknown kind.
std::optional<std::string_view> untyped_default(ConstKind k) {
  switch (k) {
    case ConstKind::String:
      return "string";
    case ConstKind::Bool:
      return "bool";
    case ConstKind::Int:
      return "int";
    case ConstKind::Rune:
      return "rune";
    case ConstKind::Float:
      return "float64";
    case ConstKind::Complex:
      return "complex128";
    case ConstKind::Unk:
      // No default can be chosen, so the source form of such a type fails.
      return std::nullopt;
  }
  return std::nullopt;
}

// Writes Go syntax and passes failure up as false. In display mode no path returns false, since
// each refusal is guarded by display_ and stub names always yield a qualifier. The qualifier and
// the output are held by reference and must outlive the writer.
class GoWriter {
 public:
  GoWriter(const TyTable& t, const PackQualifier& q, std::string& out)
      : t_(t), q_(q), out_(out), display_(q.kind() == PackQualifier::Kind::StubNames) {}

  bool ty(TyId id) {
    // The same bounds as in the debug writer, but source text fails here, because a cut-off type
    // would not be the type asked for, while display text gets the unknown-type mark.
    if (depth_ >= kMaxTyDepth || ++steps_ > kMaxTySteps) {
      if (!display_) return false;
      out_ += kUnknownTyText;
      return true;
    }
    ++depth_;
    bool ok = ty_inner(id);
    --depth_;
    return ok;
  }

  bool list(TyList l, std::string_view sep) {
    bool first = true;
    for (TyId e : t_.ty_list(l)) {
      if (!first) out_ += sep;
      first = false;
      if (!ty(e)) return false;
    }
    return true;
  }

  bool sign(SignId id) {
    const Sign& s = t_.sign(id);
    out_ += '(';
    if (!list(s.params, ", ")) return false;
    out_ += ')';
    if (s.results.empty()) return true;
    out_ += ' ';
    // A single result takes no parentheses, as in (int) bool, while two give (int) (bool, string).
    // The text starts at the parameter list, so it fits after both func and a method name.
    if (s.results.size() == 1) return ty(t_.ty_list(s.results)[0]);
    out_ += '(';
    if (!list(s.results, ", ")) return false;
    out_ += ')';
    return true;
  }

 private:
  bool ty_inner(TyId id) {
    auto [d, k] = t_.data_of_with_cnst(id);
    // Untyped constants are settled before the body is looked at: an untyped float reads "untyped
    // float" in display text and float64 in source text. For other types the constant wrapper is
    // dropped and only the type beneath it is written.
    if (const std::uint8_t uk = untyped_kind_of(t_, id); uk != kNoConst) {
      auto ck = static_cast<ConstKind>(uk);
      if (display_) {
        out_ += untyped_display(ck);
        return true;
      }
      auto def = untyped_default(ck);
      if (!def) return false;
      out_ += *def;
      return true;
    }
    return body(d);
  }

  bool qualified(std::string_view path, std::string_view name) {
    // Predeclared types such as error live under this path and need no qualifier in Go, so the
    // qualifier is not asked, which could otherwise fail for want of an import.
    if (path != "builtin") {
      auto q = q_.qualifier(path);
      if (!q) return false;
      // The dot belongs to the qualifier: with "io" the name Reader becomes io.Reader, and with an
      // empty one it stays Reader.
      if (!q->empty()) {
        out_ += *q;
        out_ += '.';
      }
    }
    out_ += name;
    return true;
  }

  bool body(const TyData& d) {
    switch (d.kind()) {
      case TyKind::Named: {
        const auto& n = d.as<TyData::Named>();
        return qualified(n.path, n.name);
      }
      case TyKind::Local: {
        // File and node are left out, so two local types of one name and package read the same
        // here, unlike in the debug form.
        const auto& l = d.as<TyData::Local>();
        return qualified(l.path, l.name);
      }
      case TyKind::Arr: {
        const auto& a = d.as<TyData::Arr>();
        if (a.len) {
          fmt::format_to(std::back_inserter(out_), "[{}]", *a.len);
        } else {
          // "[]T" would be a slice: the source form cannot say this type.
          if (!display_) return false;
          // The comment inside the brackets keeps an array of unknown length distinct from a slice
          // for the reader.
          out_ += "[/*size*/]";
        }
        return ty(a.elem);
      }
      case TyKind::Slice: {
        const auto& s = d.as<TyData::Slice>();
        out_ += s.variadic ? "..." : "[]";
        return ty(s.elem);
      }
      case TyKind::Struct: {
        auto fields = t_.field_list(d.as<TyData::Struct>().fields);
        if (fields.empty()) {
          out_ += "struct{}";
          return true;
        }
        out_ += "struct{";
        bool first = true;
        for (FieldId f : fields) {
          if (!first) out_ += "; ";
          first = false;
          FieldView fv = t_.field_of(f);
          // An embedded field is written as its type alone, as Go declares it, so an int field A
          // and an embedded B give struct{A int; B}.
          if (!fv.embedded) {
            out_ += fv.name;
            out_ += ' ';
          }
          if (!ty(fv.ty)) return false;
        }
        out_ += '}';
        return true;
      }
      case TyKind::Ptr:
        out_ += '*';
        return ty(d.as<TyData::Ptr>().elem);
      case TyKind::Func:
        out_ += "func";
        return sign(d.as<TyData::Func>().sign);
      case TyKind::Intfc: {
        const auto& i = d.as<TyData::Intfc>();
        // The empty interface gets its own branch because the general layout would put a line
        // break between its braces.
        if (i.embedded.empty() && i.methods.empty()) {
          out_ += "interface{}";
          return true;
        }
        out_ += "interface {\n";
        for (TyId e : t_.ty_list(i.embedded)) {
          out_ += '\t';
          if (!ty(e)) return false;
          out_ += '\n';
        }
        for (MethodId m : t_.method_list(i.methods)) {
          const Method& mr = t_.method(m);
          out_ += '\t';
          out_ += t_.str(mr.name);
          // sign() begins with the opening parenthesis, so the name is followed directly by the
          // parameters.
          if (!sign(mr.sign)) return false;
          out_ += '\n';
        }
        out_ += '}';
        return true;
      }
      case TyKind::Map: {
        const auto& m = d.as<TyData::Map>();
        out_ += "map[";
        if (!ty(m.key)) return false;
        out_ += ']';
        return ty(m.value);
      }
      case TyKind::Chan: {
        const auto& c = d.as<TyData::Chan>();
        switch (c.dir) {
          case ChanDirection::Bidi:
            out_ += "chan ";
            break;
          case ChanDirection::Send:
            out_ += "chan<- ";
            break;
          case ChanDirection::Receive:
            out_ += "<-chan ";
            break;
        }
        return ty(c.elem);
      }
      case TyKind::Inst: {
        const auto& i = d.as<TyData::Inst>();
        // The base writes its own qualifier, so the arguments can follow at once, as in
        // lib.List[int, string].
        if (!ty(i.base)) return false;
        out_ += '[';
        if (!list(i.args, ", ")) return false;
        out_ += ']';
        return true;
      }
      case TyKind::Basic:
        out_ += basic_kind_go_name(d.as<TyData::Basic>().kind);
        return true;
      case TyKind::Nil:
        out_ += "nil";
        return true;
      default:
        break;
    }
    // The kinds below have no source form here. Type variables are among them, so a caller that
    // wants source text must replace them first.
    if (!display_) return false;
    switch (d.kind()) {
      case TyKind::TyVar:
        out_ += d.as<TyData::TyVar>().name;
        return true;
      case TyKind::Pack:
        out_ += "package ";
        out_ += d.as<TyData::Pack>().path;
        return true;
      case TyKind::TyConst:
        out_ += "type ";
        return ty(d.as<TyData::TyConst>().ty);
      case TyKind::Tuple:
        out_ += '(';
        if (!list(d.as<TyData::Tuple>().elems, ", ")) return false;
        out_ += ')';
        return true;
      case TyKind::Untyped:
        out_ += "untyped";
        return true;
      case TyKind::Err:
        // The message of the error type is not shown; a reader sees the same mark as for a type
        // cut off at the bounds.
        out_ += kUnknownTyText;
        return true;
      case TyKind::Union:
        return list(d.as<TyData::Union>().terms, " | ");
      case TyKind::Tilde:
        out_ += '~';
        return ty(d.as<TyData::Tilde>().ty);
      default:
        break;
    }
    // Only a constant wrapper can arrive here, and ty_inner has already looked through it, so this
    // marks a broken table in display mode.
    core::fatalf("go_ty: unexpected type kind {} in a Go text", static_cast<int>(d.kind()));
  }

  const TyTable& t_;
  const PackQualifier& q_;
  std::string& out_;
  bool display_;
  int depth_ = 0;
  std::uint32_t steps_ = 0;
};

}  // namespace

void write_ty_debug(const TyTable& t, TyId id, std::string& out) {
  DebugWriter(t, out).ty(id);
}

std::string ty_debug_string(const TyTable& t, TyId id) {
  std::string s;
  write_ty_debug(t, id, s);
  return s;
}

// Compares two debug texts byte by byte, except that an array of unknown length matches one of any
// known length: arr(None,nil) matches arr(Some(3),nil), but arr(Some(3),nil) does not match
// arr(Some(4),nil). The relation is therefore not transitive, and matching texts cannot be treated
// as one key.
bool ty_debug_texts_match(std::string_view a, std::string_view b) {
  constexpr std::string_view kNone = "arr(None,";
  constexpr std::string_view kSome = "arr(Some(";
  // The end of a known length "arr(Some(n)," at `at`, or npos.
  const auto some_end = [&](std::string_view s, std::size_t at) {
    if (s.substr(at, kSome.size()) != kSome) return std::string_view::npos;
    std::size_t e = at + kSome.size();
    const std::size_t digits = e;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
    // At least one digit and the closing "),": are both required; anything else is left to the
    // byte comparison.
    if (e == digits || s.substr(e, 2) != "),") return std::string_view::npos;
    return e + 2;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Both array spellings start with this letter, so other positions skip the substring tests.
    if (a[i] == 'a' && b[j] == 'a') {
      if (a.substr(i, kNone.size()) == kNone)
        if (std::size_t e = some_end(b, j); e != std::string_view::npos) {
          // Each side moves past its own length part, 9 bytes for "arr(None," against 12 for
          // "arr(Some(3),", after which the element types are compared in step.
          i += kNone.size();
          j = e;
          continue;
        }
      if (b.substr(j, kNone.size()) == kNone)
        if (std::size_t e = some_end(a, i); e != std::string_view::npos) {
          i = e;
          j += kNone.size();
          continue;
        }
    }
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
  // Both texts must end together; a text that is only the beginning of the other does not match.
  return i == a.size() && j == b.size();
}

void write_sign_debug(const TyTable& t, SignId id, std::string& out) {
  DebugWriter(t, out).sign(id);
}

void write_tparams_debug(const TyTable& t, RecList tparams, std::string& out) {
  DebugWriter(t, out).tparams(tparams);
}

std::string generic_debug_text(const TyTable& t, GenericId id) {
  std::string s;
  const GenericDecl& g = t.generic(id);
  // The writer appends to s itself, so the brackets added here fall into place between its pieces.
  // Type parameters and body share one step budget.
  DebugWriter w(t, s);
  if (!g.tparams.empty()) {
    s += '[';
    w.tparams(g.tparams);
    s += ']';
  }
  w.ty(g.body);
  return s;
}

// A false result leaves in out whatever was written before the failure, so a caller that goes on
// using the string must first cut it back to its earlier length.
bool write_ty_as_go(const TyTable& t, TyId id, const PackQualifier& q, std::string& out) {
  return GoWriter(t, q, out).ty(id);
}

bool write_sign_as_go(const TyTable& t, SignId id, const PackQualifier& q, std::string& out) {
  return GoWriter(t, q, out).sign(id);
}

bool write_ty_list_as_go(const TyTable& t, TyList l, std::string_view sep, const PackQualifier& q,
                         std::string& out) {
  // One writer handles the whole list, so the step bound covers all elements together, and the
  // first one that fails ends the list.
  return GoWriter(t, q, out).list(l, sep);
}

std::string ty_display_string(std::string_view cur_path, const StubProvider& provider,
                              const TyTable& t, TyId id) {
  std::string s;
  // The result can be ignored because stub names select display mode, which does not fail. The
  // temporary qualifier lives until the end of this statement, as long as the writer needs it.
  write_ty_as_go(t, id, PackQualifier::stubs(cur_path, provider), s);
  return s;
}

}  // namespace qelvish::go_ty
