// Prints, for every package-level declaration of the given packages, its kind, its declaring
// identifier and every identifier that uses it, as go/types sees them.
//
// Usage: main <root> <module path> <package dir>...  (packages in import order; each may import
// only the ones before it). Lines:
//
//	K <pkg dir> <name> func|var|type|alias
//	D <pkg dir> <name> <file> <offset>
//	U <pkg dir> <name> <file> <offset>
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

func main() {
	root, mod := os.Args[1], os.Args[2]
	fset := token.NewFileSet()
	imp := importer{}
	owner := map[types.Object]string{}
	type use struct {
		obj  types.Object
		file string
		off  int
		def  bool
	}
	var uses []use
	for _, dir := range os.Args[3:] {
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
		add := func(m map[*ast.Ident]types.Object, def bool) {
			for id, obj := range m {
				if obj == nil || obj.Pkg() == nil || obj.Parent() != obj.Pkg().Scope() {
					continue
				}
				p := fset.Position(id.Pos())
				rel, _ := filepath.Rel(root, p.Filename)
				uses = append(uses, use{obj, rel, p.Offset, def})
			}
		}
		add(info.Uses, false)
		add(info.Defs, true)
	}
	var lines []string
	for _, u := range uses {
		dir, ok := owner[u.obj]
		if !ok {
			continue
		}
		tag := "U"
		if u.def {
			tag = "D"
		}
		lines = append(lines, fmt.Sprintf("%s %s %s %s %d", tag, dir, u.obj.Name(), u.file, u.off))
	}
	sort.Strings(lines)
	for _, l := range lines {
		fmt.Println(l)
	}
}
