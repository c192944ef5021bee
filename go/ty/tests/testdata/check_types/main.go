// Command check_types type-checks standard-library packages with go/types and prints, for every
// identifier and selector expression that has a type, for every unary, binary and parenthesized
// expression that is a value but no constant (receives aside), and for every method signature of
// an interface type, its place and its type as Go text. The
// checker's differential test compares its own types with these lines. With -time it prints
// instead how long parsing and type-checking every named package took (dependencies first, each
// package checked once).
//
// Usage: go run main.go [-time] importpath...
//
// Output, for unsafe, the named packages and every package they depend on, dependencies first:
//
//	pack <import path> <package name> <0|1>  (1: a named package, whose expressions follow)
//	file <index> <absolute path>             (the files checked, in order; index from 0)
//	e <file> <start> <end> <mode> <type>     (one per expression compared)
//	error <message>                          (type errors, if any)
//	end
//
// <mode> is "t" for a type expression and "v" for anything else. Offsets are byte offsets into
// the file. Types are written with every package qualified by its import path, without parameter
// names, untyped constants as their default types, constant names with their declared types; newlines and tabs are written as \n and \t.
// Files are chosen as go/build does without cgo, and vendored packages are named by their path
// without the "vendor/" prefix, as the packages that import them write it.
package main

import (
	"bufio"
	"fmt"
	"go/ast"
	"go/build"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
	"strconv"
	"strings"
	"time"
)

type pkg struct {
	path, name string
	dir        string
	files      []string
	asts       []*ast.File
	tpkg       *types.Package
	info       *types.Info
	errs       []string
}

type loader struct {
	ctx     build.Context
	fset    *token.FileSet
	byDir   map[string]*pkg
	order   []*pkg
	named   map[string]bool
	record  bool
	parseNs time.Duration
	checkNs time.Duration
}

func trimVendor(p string) string {
	if i := strings.LastIndex(p, "vendor/"); i >= 0 && (i == 0 || p[i-1] == '/') {
		return p[i+len("vendor/"):]
	}
	return p
}

func (l *loader) Import(path string) (*types.Package, error) {
	return l.ImportFrom(path, "", 0)
}

func (l *loader) ImportFrom(path, dir string, _ types.ImportMode) (*types.Package, error) {
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	p, err := l.load(path, dir)
	if err != nil {
		return nil, err
	}
	return p.tpkg, nil
}

func (l *loader) load(path, srcDir string) (*pkg, error) {
	bp, err := l.ctx.Import(path, srcDir, 0)
	if err != nil {
		return nil, err
	}
	if p, ok := l.byDir[bp.Dir]; ok {
		if p.tpkg == nil {
			return nil, fmt.Errorf("import cycle through %s", path)
		}
		return p, nil
	}
	p := &pkg{path: trimVendor(bp.ImportPath), name: bp.Name, dir: bp.Dir}
	l.byDir[bp.Dir] = p
	names := append([]string{}, bp.GoFiles...)
	sort.Strings(names)
	t0 := time.Now()
	for _, n := range names {
		full := filepath.Join(bp.Dir, n)
		f, err := parser.ParseFile(l.fset, full, nil, parser.SkipObjectResolution)
		if err != nil {
			return nil, err
		}
		p.files = append(p.files, full)
		p.asts = append(p.asts, f)
	}
	l.parseNs += time.Since(t0)
	// Dependencies first, so that the time below is this package's own.
	for _, f := range p.asts {
		for _, s := range f.Imports {
			ip, _ := strconv.Unquote(s.Path.Value)
			if ip != "unsafe" && ip != "C" {
				if _, err := l.load(ip, bp.Dir); err != nil {
					return nil, err
				}
			}
		}
	}
	conf := types.Config{Importer: l, Error: func(err error) { p.errs = append(p.errs, err.Error()) }}
	if l.record && l.named[p.path] {
		p.info = &types.Info{Types: map[ast.Expr]types.TypeAndValue{}, Uses: map[*ast.Ident]types.Object{}}
	}
	t1 := time.Now()
	p.tpkg, _ = conf.Check(p.path, l.fset, p.asts, p.info)
	l.checkNs += time.Since(t1)
	l.order = append(l.order, p)
	return p, nil
}

// writeTy writes a type as the checker's Go text form does.
func writeTy(b *strings.Builder, t types.Type) {
	switch t := t.(type) {
	case *types.Basic:
		switch t.Kind() {
		case types.UntypedBool:
			b.WriteString("bool")
		case types.UntypedInt:
			b.WriteString("int")
		case types.UntypedRune:
			b.WriteString("int32")
		case types.UntypedFloat:
			b.WriteString("float64")
		case types.UntypedComplex:
			b.WriteString("complex128")
		case types.UntypedString:
			b.WriteString("string")
		case types.Byte:
			b.WriteString("uint8")
		case types.Rune:
			b.WriteString("int32")
		case types.UnsafePointer:
			b.WriteString("unsafe.Pointer")
		default:
			b.WriteString(t.Name())
		}
	case *types.Named:
		obj := t.Obj()
		if obj.Pkg() != nil {
			b.WriteString(obj.Pkg().Path())
			b.WriteByte('.')
		}
		b.WriteString(obj.Name())
		if args := t.TypeArgs(); args != nil && args.Len() > 0 {
			b.WriteByte('[')
			for i := 0; i < args.Len(); i++ {
				if i > 0 {
					b.WriteString(", ")
				}
				writeTy(b, args.At(i))
			}
			b.WriteByte(']')
		}
	case *types.TypeParam:
		b.WriteString(t.Obj().Name())
	case *types.Pointer:
		b.WriteByte('*')
		writeTy(b, t.Elem())
	case *types.Slice:
		b.WriteString("[]")
		writeTy(b, t.Elem())
	case *types.Array:
		fmt.Fprintf(b, "[%d]", t.Len())
		writeTy(b, t.Elem())
	case *types.Map:
		b.WriteString("map[")
		writeTy(b, t.Key())
		b.WriteByte(']')
		writeTy(b, t.Elem())
	case *types.Chan:
		switch t.Dir() {
		case types.SendRecv:
			b.WriteString("chan ")
		case types.SendOnly:
			b.WriteString("chan<- ")
		case types.RecvOnly:
			b.WriteString("<-chan ")
		}
		writeTy(b, t.Elem())
	case *types.Struct:
		if t.NumFields() == 0 {
			b.WriteString("struct{}")
			return
		}
		b.WriteString("struct{")
		for i := 0; i < t.NumFields(); i++ {
			if i > 0 {
				b.WriteString("; ")
			}
			f := t.Field(i)
			if !f.Embedded() {
				b.WriteString(f.Name())
				b.WriteByte(' ')
			}
			writeTy(b, f.Type())
		}
		b.WriteByte('}')
	case *types.Signature:
		b.WriteString("func")
		writeSign(b, t)
	case *types.Interface:
		if t.NumEmbeddeds() == 0 && t.NumExplicitMethods() == 0 {
			b.WriteString("interface{}")
			return
		}
		b.WriteString("interface {\n")
		for i := 0; i < t.NumEmbeddeds(); i++ {
			b.WriteByte('\t')
			writeTy(b, t.EmbeddedType(i))
			b.WriteByte('\n')
		}
		for i := 0; i < t.NumExplicitMethods(); i++ {
			m := t.ExplicitMethod(i)
			b.WriteByte('\t')
			b.WriteString(m.Name())
			writeSign(b, m.Type().(*types.Signature))
			b.WriteByte('\n')
		}
		b.WriteByte('}')
	case *types.Union:
		for i := 0; i < t.Len(); i++ {
			if i > 0 {
				b.WriteString("| ")
			}
			if t.Term(i).Tilde() {
				b.WriteByte('~')
			}
			writeTy(b, t.Term(i).Type())
		}
	case *types.Tuple:
		b.WriteByte('(')
		writeTuple(b, t, false)
		b.WriteByte(')')
	default:
		fmt.Fprintf(b, "?%T", t)
	}
}

func writeTuple(b *strings.Builder, t *types.Tuple, variadic bool) {
	for i := 0; i < t.Len(); i++ {
		if i > 0 {
			b.WriteString(", ")
		}
		ty := t.At(i).Type()
		if variadic && i == t.Len()-1 {
			if s, ok := ty.(*types.Slice); ok {
				b.WriteString("...")
				writeTy(b, s.Elem())
				continue
			}
		}
		writeTy(b, ty)
	}
}

func writeSign(b *strings.Builder, s *types.Signature) {
	b.WriteByte('(')
	writeTuple(b, s.Params(), s.Variadic())
	b.WriteByte(')')
	r := s.Results()
	switch r.Len() {
	case 0:
	case 1:
		b.WriteByte(' ')
		writeTy(b, r.At(0).Type())
	default:
		b.WriteString(" (")
		writeTuple(b, r, false)
		b.WriteByte(')')
	}
}

func escape(s string) string {
	return strings.NewReplacer("\n", `\n`, "\t", `\t`).Replace(s)
}

func main() {
	args := os.Args[1:]
	timing := len(args) > 0 && args[0] == "-time"
	if timing {
		args = args[1:]
	}
	ctx := build.Default
	ctx.CgoEnabled = false
	l := &loader{ctx: ctx, fset: token.NewFileSet(), byDir: map[string]*pkg{}, named: map[string]bool{}, record: !timing}
	for _, a := range args {
		l.named[a] = true
	}
	wd, _ := os.Getwd()
	for _, a := range args {
		if _, err := l.load(a, wd); err != nil {
			if _, ok := err.(*build.NoGoError); ok {
				continue
			}
			fmt.Fprintf(os.Stderr, "check_types: %s: %v\n", a, err)
			os.Exit(1)
		}
	}
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	if timing {
		files, bytes := 0, 0
		for _, p := range l.order {
			for _, f := range p.files {
				files++
				if st, err := os.Stat(f); err == nil {
					bytes += int(st.Size())
				}
			}
		}
		fmt.Fprintf(out, "packages %d files %d bytes %d parse_ms %.1f check_ms %.1f\n", len(l.order), files, bytes,
			float64(l.parseNs.Microseconds())/1000, float64(l.checkNs.Microseconds())/1000)
		return
	}
	// unsafe is no source package for go/types, but importers read its declarations from its
	// file like any other package's.
	fmt.Fprintf(out, "pack unsafe unsafe 0\nfile 0 %s\nend\n", filepath.Join(ctx.GOROOT, "src", "unsafe", "unsafe.go"))
	for _, p := range l.order {
		named := 0
		if p.info != nil {
			named = 1
		}
		fmt.Fprintf(out, "pack %s %s %d\n", p.path, p.name, named)
		index := map[string]int{}
		for i, f := range p.files {
			fmt.Fprintf(out, "file %d %s\n", i, f)
			index[f] = i
		}
		if p.info != nil {
			type line struct {
				file, start, end int
				text             string
			}
			var lines []line
			for e, tv := range p.info.Types {
				switch x := e.(type) {
				case *ast.Ident, *ast.SelectorExpr:
				case *ast.BinaryExpr, *ast.UnaryExpr, *ast.ParenExpr:
					// Operations that give a value which is no constant: untyped ones take the
					// type of their context. A receive is also its comma-ok pair.
					if tv.Value != nil || !tv.IsValue() {
						continue
					}
					if u, ok := x.(*ast.UnaryExpr); ok && u.Op == token.ARROW {
						continue
					}
				case *ast.FuncType:
					// A method of an interface type is a signature without "func".
					if x.Func.IsValid() {
						continue
					}
				default:
					continue
				}
				if tv.Type == nil || tv.IsBuiltin() || tv.IsVoid() {
					continue
				}
				if b, ok := tv.Type.(*types.Basic); ok && (b.Kind() == types.Invalid || b.Kind() == types.UntypedNil) {
					continue
				}
				start, end := l.fset.Position(e.Pos()), l.fset.Position(e.End())
				mode := "v"
				if tv.IsType() {
					mode = "t"
				}
				// A constant name is written with its declared type: go/types records an
				// untyped constant operand with the type its context converts it to.
				ty := tv.Type
				if tv.Value != nil {
					id, _ := e.(*ast.Ident)
					if sel, ok := e.(*ast.SelectorExpr); ok {
						id = sel.Sel
					}
					if c, ok := p.info.Uses[id].(*types.Const); ok && id != nil {
						ty = c.Type()
					}
				}
				var b strings.Builder
				writeTy(&b, ty)
				lines = append(lines, line{index[start.Filename], start.Offset, end.Offset,
					mode + " " + escape(b.String())})
			}
			sort.Slice(lines, func(i, j int) bool {
				a, b := lines[i], lines[j]
				if a.file != b.file {
					return a.file < b.file
				}
				if a.start != b.start {
					return a.start < b.start
				}
				return a.end < b.end
			})
			for _, ln := range lines {
				fmt.Fprintf(out, "e %d %d %d %s\n", ln.file, ln.start, ln.end, ln.text)
			}
			for _, e := range p.errs {
				fmt.Fprintf(out, "error %s\n", escape(e))
			}
		}
		fmt.Fprintln(out, "end")
	}
}
