// Command resolve_refs type-checks standard-library packages with go/types and prints, for every
// identifier that is not the selected name of a selector, the declaration it refers to. The
// resolver's differential test compares its own bindings with these lines.
//
// Usage: go run main.go importpath...
//
// Output, per package:
//
//	pack <import path> <package name>
//	file <index> <absolute path>          (the files checked, in order; index from 0)
//	import <path> <package name>          (every package it imports)
//	scope <name> <file>:<offset>          (every package-level name and its declaring identifier)
//	tparam <type> <name> <file>:<offset>  (the type parameters of package-level generic types)
//	use <file>:<offset> <target>          (one per identifier use)
//	def <file>:<offset>                   (one per declaring identifier)
//	error <message>                       (type errors, if any)
//	end
//
// where <target> is <file>:<offset> of the declaring identifier in the same package,
// "universe:<name>" for a predeclared object, "pkg:<path>" for an imported package name,
// "field:<name>" for a struct field (keys of struct literals) and "ext:<path>.<name>" for an
// object of another package (dot imports). Offsets are byte offsets into the file.
package main

import (
	"bufio"
	"fmt"
	"go/ast"
	"go/build"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
)

func main() {
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	status := 0
	for _, path := range os.Args[1:] {
		if err := check(out, path); err != nil {
			fmt.Fprintf(os.Stderr, "resolve_refs: %s: %v\n", path, err)
			status = 1
		}
	}
	out.Flush()
	os.Exit(status)
}

type ident struct {
	file, offset int
}

func check(out *bufio.Writer, path string) error {
	bp, err := build.Default.Import(path, "", 0)
	if err != nil {
		return err
	}
	names := append(append([]string{}, bp.GoFiles...), bp.CgoFiles...)
	sort.Strings(names)
	fset := token.NewFileSet()
	var files []*ast.File
	index := map[string]int{}
	for i, n := range names {
		full := filepath.Join(bp.Dir, n)
		f, err := parser.ParseFile(fset, full, nil, parser.SkipObjectResolution)
		if err != nil {
			return err
		}
		files = append(files, f)
		index[full] = i
	}
	info := &types.Info{
		Uses: map[*ast.Ident]types.Object{},
		Defs: map[*ast.Ident]types.Object{},
	}
	var errs []error
	conf := types.Config{
		Importer:    importer.Default(),
		FakeImportC: true,
		Error:       func(err error) { errs = append(errs, err) },
	}
	pkg, _ := conf.Check(path, fset, files, info)

	// Selected names of selectors are bound by the type checker, not by scopes.
	sels := map[*ast.Ident]bool{}
	for _, f := range files {
		ast.Inspect(f, func(n ast.Node) bool {
			if s, ok := n.(*ast.SelectorExpr); ok {
				sels[s.Sel] = true
			}
			return true
		})
	}
	where := func(pos token.Pos) (ident, bool) {
		p := fset.Position(pos)
		i, ok := index[p.Filename]
		return ident{i, p.Offset}, ok
	}
	target := func(obj types.Object) string {
		switch o := obj.(type) {
		case *types.PkgName:
			return "pkg:" + o.Imported().Path()
		case *types.Var:
			if o.IsField() {
				return "field:" + o.Name()
			}
		}
		if obj.Parent() == types.Universe || obj.Pkg() == nil {
			return "universe:" + obj.Name()
		}
		if obj.Pkg() != pkg {
			return "ext:" + obj.Pkg().Path() + "." + obj.Name()
		}
		if at, ok := where(obj.Pos()); ok {
			return fmt.Sprintf("%d:%d", at.file, at.offset)
		}
		return "unknown:" + obj.Name()
	}

	type line struct {
		at   ident
		text string
	}
	var lines []line
	for id, obj := range info.Uses {
		if sels[id] {
			continue
		}
		if at, ok := where(id.Pos()); ok {
			lines = append(lines, line{at, "use " + target(obj)})
		}
	}
	for id, obj := range info.Defs {
		// An embedded field's name is also a use of its type; the use is what a scope binds.
		if _, used := info.Uses[id]; used || obj == nil && id.Name == "_" {
			continue
		}
		if at, ok := where(id.Pos()); ok {
			lines = append(lines, line{at, "def"})
		}
	}
	sort.Slice(lines, func(i, j int) bool {
		a, b := lines[i].at, lines[j].at
		if a.file != b.file {
			return a.file < b.file
		}
		return a.offset < b.offset
	})

	fmt.Fprintf(out, "pack %s %s\n", path, bp.Name)
	for i, n := range names {
		fmt.Fprintf(out, "file %d %s\n", i, filepath.Join(bp.Dir, n))
	}
	for _, imp := range pkg.Imports() {
		fmt.Fprintf(out, "import %s %s\n", imp.Path(), imp.Name())
	}
	scope := pkg.Scope()
	for _, n := range scope.Names() {
		obj := scope.Lookup(n)
		if at, ok := where(obj.Pos()); ok {
			fmt.Fprintf(out, "scope %s %d:%d\n", n, at.file, at.offset)
		}
		if tn, ok := obj.(*types.TypeName); ok {
			if named, ok := tn.Type().(*types.Named); ok {
				for i := 0; i < named.TypeParams().Len(); i++ {
					tp := named.TypeParams().At(i).Obj()
					if at, ok := where(tp.Pos()); ok {
						fmt.Fprintf(out, "tparam %s %s %d:%d\n", n, tp.Name(), at.file, at.offset)
					}
				}
			}
		}
	}
	for _, l := range lines {
		if l.text == "def" {
			fmt.Fprintf(out, "def %d:%d\n", l.at.file, l.at.offset)
		} else {
			fmt.Fprintf(out, "%s %d:%d %s\n", l.text[:3], l.at.file, l.at.offset, l.text[4:])
		}
	}
	for _, e := range errs {
		fmt.Fprintf(out, "error %v\n", e)
	}
	fmt.Fprintln(out, "end")
	return nil
}
