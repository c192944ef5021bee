// Command go_scopes type-checks packages with go/types and prints, for every name declared
// inside a function (parameters, results, type parameters, variables, constants and types of a
// body), what the same name denotes in the scopes around its declaration at that point: the
// declaration that the new one shadows. The inspection test compares its shadowing warnings
// with these lines.
//
// Usage: GO111MODULE=off go run main.go (importpath | /abs/dir)...
//
// Each named package is checked three times, as the go command builds it for its tests: its
// production files, the production files with the in-package test files, and the external test
// package (which imports the second). Files are chosen as go/build does for this system; cgo
// files are read with `import "C"` faked. An absolute folder is read as one package of its
// production files, and its type errors are printed too. Output, one line per shadowing
// declaration and per error of a folder:
//
//	s <import path or folder>/<file name> <offset> <name> <kind>
//	e <folder>/<file name> <offset> <message>
//
// <offset> is the byte offset of the declared name or the error; <kind> is const, var, func,
// type, package or nil, of the shadowed declaration.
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
)

type loader struct {
	ctx      build.Context
	fset     *token.FileSet
	byDir    map[string]*types.Package
	override map[string]*types.Package
}

type found struct {
	bp  *build.Package
	err error
}

// What go/build answers does not depend on what was checked before: every loader shares them.
// An import is looked up once per path and importing folder, and a folder is read once.
var (
	located = map[[2]string]found{}
	read    = map[string]found{}
)

// find is ctx.Import(path, dir, 0), served from the shared answers.
func (l *loader) find(path, dir string) (*build.Package, error) {
	k := [2]string{path, dir}
	f, ok := located[k]
	if !ok {
		f.bp, f.err = l.ctx.Import(path, dir, build.FindOnly)
		located[k] = f
	}
	if f.err != nil {
		return f.bp, f.err
	}
	r, ok := read[f.bp.Dir]
	if !ok {
		r.bp, r.err = l.ctx.Import(path, dir, 0)
		read[f.bp.Dir] = r
	}
	return r.bp, r.err
}

func (l *loader) Import(path string) (*types.Package, error) {
	return l.ImportFrom(path, "", 0)
}

func (l *loader) ImportFrom(path, dir string, _ types.ImportMode) (*types.Package, error) {
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	if p, ok := l.override[path]; ok {
		return p, nil
	}
	bp, err := l.find(path, dir)
	if err != nil {
		return nil, err
	}
	if p, ok := l.byDir[bp.Dir]; ok {
		return p, nil
	}
	files := append(append([]string{}, bp.GoFiles...), bp.CgoFiles...)
	p, _, _, err := l.check(bp.ImportPath, bp.Dir, files)
	if err != nil {
		return nil, err
	}
	l.byDir[bp.Dir] = p
	return p, nil
}

func (l *loader) check(path, dir string, names []string) (*types.Package, *types.Info, []*ast.File, error) {
	return l.checkErrs(path, dir, names, func(error) {})
}

func (l *loader) checkErrs(path, dir string, names []string, onErr func(error)) (*types.Package, *types.Info, []*ast.File, error) {
	var files []*ast.File
	for _, n := range names {
		f, err := parser.ParseFile(l.fset, filepath.Join(dir, n), nil, parser.ParseComments)
		if err != nil {
			return nil, nil, nil, err
		}
		files = append(files, f)
	}
	info := &types.Info{Defs: map[*ast.Ident]types.Object{}}
	conf := types.Config{Importer: l, FakeImportC: true, Error: onErr}
	p, _ := conf.Check(path, l.fset, files, info)
	return p, info, files, nil
}

func kind(o types.Object) string {
	switch o.(type) {
	case *types.Const:
		return "const"
	case *types.Var:
		return "var"
	case *types.Func, *types.Builtin:
		return "func"
	case *types.TypeName:
		return "type"
	case *types.PkgName:
		return "package"
	case *types.Nil:
		return "nil"
	case *types.Label:
		return "label"
	}
	return "other"
}

func report(w *bufio.Writer, fset *token.FileSet, path string, p *types.Package, info *types.Info) {
	type line struct {
		file string
		off  int
		text string
	}
	var out []line
	for id, obj := range info.Defs {
		if id.Name == "_" {
			continue
		}
		var found types.Object
		if obj == nil {
			// The name of a type switch guard ("switch x := x.(type)") declares one variable per
			// clause; at the guard, what the name denotes is what is in scope there.
			s := p.Scope().Innermost(id.Pos())
			if s == nil || s.Parent() == p.Scope() { // a package clause's name
				continue
			}
			_, found = s.LookupParent(id.Name, id.Pos())
		} else {
			if obj.Parent() == nil || obj.Parent() == p.Scope() {
				continue
			}
			if _, ok := obj.(*types.Label); ok {
				continue
			}
			outer := obj.Parent().Parent()
			if outer == nil {
				continue
			}
			_, found = outer.LookupParent(id.Name, id.Pos())
		}
		if found == nil {
			continue
		}
		pos := fset.Position(id.Pos())
		out = append(out, line{filepath.Base(pos.Filename), pos.Offset,
			fmt.Sprintf("s %s/%s %d %s %s", path, filepath.Base(pos.Filename), pos.Offset, id.Name, kind(found))})
	}
	sort.Slice(out, func(i, j int) bool {
		if out[i].file != out[j].file {
			return out[i].file < out[j].file
		}
		return out[i].off < out[j].off
	})
	for _, l := range out {
		fmt.Fprintln(w, l.text)
	}
}

func main() {
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	for _, path := range os.Args[1:] {
		l := &loader{ctx: build.Default, fset: token.NewFileSet(), byDir: map[string]*types.Package{},
			override: map[string]*types.Package{}}
		if filepath.IsAbs(path) {
			bp, err := l.ctx.ImportDir(path, 0)
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			p, info, _, err := l.checkErrs(path, path, bp.GoFiles, func(err error) {
				if te, ok := err.(types.Error); ok {
					pos := te.Fset.Position(te.Pos)
					fmt.Fprintf(w, "e %s/%s %d %s\n", path, filepath.Base(pos.Filename), pos.Offset, te.Msg)
				}
			})
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			report(w, l.fset, path, p, info)
			continue
		}
		bp, err := l.ctx.Import(path, "", 0)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		prod := append(append([]string{}, bp.GoFiles...), bp.CgoFiles...)
		p, info, _, err := l.check(bp.ImportPath, bp.Dir, prod)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		report(w, l.fset, path, p, info)
		if len(bp.TestGoFiles) > 0 {
			tp, tinfo, _, err := l.check(bp.ImportPath, bp.Dir, append(prod, bp.TestGoFiles...))
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			report(w, l.fset, path, tp, tinfo)
			p = tp
		}
		if len(bp.XTestGoFiles) > 0 {
			l.override[bp.ImportPath] = p
			xp, xinfo, _, err := l.check(bp.ImportPath+"_test", bp.Dir, bp.XTestGoFiles)
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			report(w, l.fset, path, xp, xinfo)
		}
	}
}
