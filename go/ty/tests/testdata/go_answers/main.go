// Command go_answers type-checks small packages with go/types and prints what the table tests
// of the checker and the inspections compare with: the type of every package-level variable,
// the method sets of every package-level type and of its pointer, whether each type parameter
// of a package-level function is comparable, whether each package-level type implements each
// package-level interface type, and every type error with its line.
//
// Usage: go run main.go dir...
//
// Each dir holds one package; imports are read from source (GOPATH mode, so a dependency can
// sit in $GOPATH/src). Output, per dir:
//
//	pack <dir>
//	v <name> <type>            (package-level variables; types relative to the package)
//	m <T or *T> <method>...    (method sets of a type T and of *T, names sorted)
//	c <func>.<param> <0|1>     (whether a type parameter is comparable)
//	i <T> <I> <0|1>            (whether T implements the interface type I, T and I distinct)
//	error <line> <message>
//	end
package main

import (
	"fmt"
	"go/ast"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

func main() {
	for _, dir := range os.Args[1:] {
		check(dir)
	}
}

func check(dir string) {
	fmt.Printf("pack %s\n", dir)
	defer fmt.Println("end")
	fset := token.NewFileSet()
	names, _ := filepath.Glob(filepath.Join(dir, "*.go"))
	sort.Strings(names)
	var files []*ast.File
	for _, n := range names {
		f, err := parser.ParseFile(fset, n, nil, 0)
		if err != nil {
			fmt.Printf("error 0 %s\n", oneLine(err.Error()))
			return
		}
		files = append(files, f)
	}
	conf := types.Config{
		Importer: importer.ForCompiler(fset, "source", nil),
		Error: func(err error) {
			if te, ok := err.(types.Error); ok {
				fmt.Printf("error %d %s\n", fset.Position(te.Pos).Line, oneLine(te.Msg))
			} else {
				fmt.Printf("error 0 %s\n", oneLine(err.Error()))
			}
		},
	}
	pkg, _ := conf.Check("p", fset, files, nil)
	if pkg == nil {
		return
	}
	q := types.RelativeTo(pkg)
	scope := pkg.Scope()
	for _, tn := range scope.Names() {
		t, ok := scope.Lookup(tn).(*types.TypeName)
		if !ok {
			continue
		}
		for _, in := range scope.Names() {
			i, ok := scope.Lookup(in).(*types.TypeName)
			if !ok || in == tn {
				continue
			}
			if it, ok := i.Type().Underlying().(*types.Interface); ok {
				c := 0
				if types.Implements(t.Type(), it) {
					c = 1
				}
				fmt.Printf("i %s %s %d\n", tn, in, c)
			}
		}
	}
	for _, name := range scope.Names() {
		switch o := scope.Lookup(name).(type) {
		case *types.Var:
			fmt.Printf("v %s %s\n", name, types.TypeString(o.Type(), q))
		case *types.TypeName:
			for _, ptr := range []bool{false, true} {
				t, label := o.Type(), name
				if ptr {
					t, label = types.NewPointer(t), "*"+name
				}
				ms := types.NewMethodSet(t)
				var out []string
				for i := 0; i < ms.Len(); i++ {
					out = append(out, ms.At(i).Obj().Name())
				}
				sort.Strings(out)
				fmt.Printf("m %s %s\n", label, strings.Join(out, " "))
			}
		case *types.Func:
			sig := o.Type().(*types.Signature)
			for i := 0; i < sig.TypeParams().Len(); i++ {
				tp := sig.TypeParams().At(i)
				c := 0
				if types.Comparable(tp) {
					c = 1
				}
				fmt.Printf("c %s.%s %d\n", name, tp.Obj().Name(), c)
			}
		}
	}
}

func oneLine(s string) string {
	return strings.ReplaceAll(s, "\n", " ")
}
