// Prints, for every package-level declaration of the given packages (or, with -members, for
// every field and method of their package-level named types), its kind, its declaring
// identifier and every identifier that uses it, as go/types sees them.
//
// Usage: main [-members] <root> <module path> <package dir>...  (packages in import order; each
// may import only the ones before it; _test.go files are left out). Lines:
//
//	K <pkg dir> <name> func|var|type|alias
//	D <pkg dir> <name> <file> <offset>
//	U <pkg dir> <name> <file> <offset>
//
// and with -members:
//
//	M <pkg dir> <type> <member> field|method|ptrmethod
//	D <file> <offset>                          (an identifier that declares a member)
//	U <pkg dir> <type> <member> <file> <offset>
package main

import (
	"fmt"
	"go/ast"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

type importer map[string]*types.Package

func (m importer) Import(path string) (*types.Package, error) {
	if p, ok := m[path]; ok {
		return p, nil
	}
	return nil, fmt.Errorf("unknown import %q", path)
}

// checkAll type-checks the packages in order and hands each to `each`.
func checkAll(fset *token.FileSet, root, mod string, dirs []string,
	each func(dir string, pkg *types.Package, info *types.Info)) {
	imp := importer{}
	for _, dir := range dirs {
		pkgs, err := parser.ParseDir(fset, filepath.Join(root, dir), func(fi os.FileInfo) bool {
			return !strings.HasSuffix(fi.Name(), "_test.go")
		}, 0)
		if err != nil {
			panic(err)
		}
		var files []*ast.File
		for _, p := range pkgs {
			for _, f := range p.Files {
				files = append(files, f)
			}
		}
		info := &types.Info{Uses: map[*ast.Ident]types.Object{}, Defs: map[*ast.Ident]types.Object{}}
		pkg, err := (&types.Config{Importer: imp}).Check(mod+"/"+dir, fset, files, info)
		if err != nil {
			panic(err)
		}
		imp[mod+"/"+dir] = pkg
		each(dir, pkg, info)
	}
}

func main() {
	args := os.Args[1:]
	members := len(args) > 0 && args[0] == "-members"
	if members {
		args = args[1:]
	}
	root, mod := args[0], args[1]
	fset := token.NewFileSet()
	at := func(p token.Pos) string {
		pos := fset.Position(p)
		rel, _ := filepath.Rel(root, pos.Filename)
		return fmt.Sprintf("%s %d", rel, pos.Offset)
	}
	var lines []string
	if members {
		lines = memberLines(fset, root, mod, args[2:], at)
	} else {
		lines = declLines(fset, root, mod, args[2:], at)
	}
	sort.Strings(lines)
	for _, l := range lines {
		fmt.Println(l)
	}
}

func declLines(fset *token.FileSet, root, mod string, dirs []string, at func(token.Pos) string) []string {
	owner := map[types.Object]string{}
	var lines []string
	checkAll(fset, root, mod, dirs, func(dir string, pkg *types.Package, info *types.Info) {
		for _, name := range pkg.Scope().Names() {
			obj := pkg.Scope().Lookup(name)
			owner[obj] = dir
			kind := "var"
			switch o := obj.(type) {
			case *types.Func:
				kind = "func"
			case *types.TypeName:
				kind = "type"
				if o.IsAlias() {
					kind = "alias"
				}
			}
			fmt.Printf("K %s %s %s\n", dir, name, kind)
		}
		add := func(m map[*ast.Ident]types.Object, tag string) {
			for id, obj := range m {
				if obj == nil || obj.Pkg() == nil || obj.Parent() != obj.Pkg().Scope() {
					continue
				}
				if d, ok := owner[obj]; ok {
					lines = append(lines, fmt.Sprintf("%s %s %s %s", tag, d, obj.Name(), at(id.Pos())))
				}
			}
		}
		add(info.Uses, "U")
		add(info.Defs, "D")
	})
	return lines
}

type member struct{ dir, ty, name string }

func memberLines(fset *token.FileSet, root, mod string, dirs []string, at func(token.Pos) string) []string {
	owner := map[types.Object]member{}
	var lines []string
	checkAll(fset, root, mod, dirs, func(dir string, pkg *types.Package, info *types.Info) {
		for _, name := range pkg.Scope().Names() {
			tn, ok := pkg.Scope().Lookup(name).(*types.TypeName)
			if !ok || tn.IsAlias() {
				continue
			}
			named := tn.Type().(*types.Named)
			add := func(obj types.Object, kind string) {
				owner[obj] = member{dir, name, obj.Name()}
				lines = append(lines, fmt.Sprintf("M %s %s %s %s", dir, name, obj.Name(), kind))
			}
			for i := 0; i < named.NumMethods(); i++ {
				m := named.Method(i)
				kind := "method"
				if _, ptr := m.Type().(*types.Signature).Recv().Type().(*types.Pointer); ptr {
					kind = "ptrmethod"
				}
				add(m, kind)
			}
			switch u := named.Underlying().(type) {
			case *types.Struct:
				for i := 0; i < u.NumFields(); i++ {
					add(u.Field(i), "field")
				}
			case *types.Interface:
				for i := 0; i < u.NumExplicitMethods(); i++ {
					add(u.ExplicitMethod(i), "method")
				}
			}
		}
		for id, obj := range info.Uses {
			switch o := obj.(type) {
			case *types.Var:
				obj = o.Origin()
			case *types.Func:
				obj = o.Origin()
			}
			if m, ok := owner[obj]; ok {
				lines = append(lines, fmt.Sprintf("U %s %s %s %s", m.dir, m.ty, m.name, at(id.Pos())))
			}
		}
		for id, obj := range info.Defs {
			if v, ok := obj.(*types.Var); ok && v.IsField() {
				lines = append(lines, "D "+at(id.Pos()))
			}
			if f, ok := obj.(*types.Func); ok && f.Type().(*types.Signature).Recv() != nil {
				lines = append(lines, "D "+at(id.Pos()))
			}
		}
	})
	return lines
}
