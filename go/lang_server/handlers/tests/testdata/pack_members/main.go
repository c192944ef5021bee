// Command pack_members lists the exported names of standard-library package scopes as go/types
// sees them, with what completion after "pkg." should show for each: its kind and its type as Go
// text, packages qualified by their names. A function's type is written without parameter
// names; a type name shows the type it stands for, a struct or interface body left out.
//
// Usage: go run main.go importpath...
//
// Output: one line per name, "<import path> <name> <kind> <type text>", kind one of func, var,
// const and type.
package main

import (
	"bufio"
	"fmt"
	"go/importer"
	"go/token"
	"go/types"
	"os"
)

func main() {
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	imp := importer.ForCompiler(token.NewFileSet(), "source", nil)
	for _, path := range os.Args[1:] {
		pkg, err := imp.Import(path)
		if err != nil {
			fmt.Fprintf(os.Stderr, "pack_members: %s: %v\n", path, err)
			out.Flush()
			os.Exit(1)
		}
		scope := pkg.Scope()
		for _, name := range scope.Names() {
			obj := scope.Lookup(name)
			if !obj.Exported() {
				continue
			}
			kind, text := describe(obj)
			fmt.Fprintf(out, "%s %s %s %s\n", path, name, kind, text)
		}
	}
}

func qualifier(p *types.Package) string { return p.Name() }

func describe(obj types.Object) (string, string) {
	switch o := obj.(type) {
	case *types.Func:
		return "func", types.TypeString(unnamed(o.Type()), qualifier)
	case *types.Var:
		return "var", types.TypeString(unnamed(o.Type()), qualifier)
	case *types.Const:
		return "const", types.TypeString(o.Type(), qualifier)
	case *types.TypeName:
		switch u := o.Type().Underlying().(type) {
		case *types.Struct:
			if u.NumFields() > 0 {
				return "type", "struct{...}"
			}
		case *types.Interface:
			if !u.Empty() {
				return "type", "interface{...}"
			}
		}
		return "type", types.TypeString(unnamed(o.Type().Underlying()), qualifier)
	}
	return "other", obj.String()
}

// The type with the parameter and result names of every function type in it dropped.
func unnamed(t types.Type) types.Type {
	switch t := t.(type) {
	case *types.Signature:
		return types.NewSignatureType(nil, nil, nil, tuple(t.Params()), tuple(t.Results()),
			t.Variadic())
	case *types.Pointer:
		return types.NewPointer(unnamed(t.Elem()))
	case *types.Slice:
		return types.NewSlice(unnamed(t.Elem()))
	case *types.Array:
		return types.NewArray(unnamed(t.Elem()), t.Len())
	case *types.Map:
		return types.NewMap(unnamed(t.Key()), unnamed(t.Elem()))
	case *types.Chan:
		return types.NewChan(t.Dir(), unnamed(t.Elem()))
	}
	return t
}

func tuple(t *types.Tuple) *types.Tuple {
	vars := make([]*types.Var, t.Len())
	for i := range vars {
		vars[i] = types.NewParam(token.NoPos, nil, "", unnamed(t.At(i).Type()))
	}
	return types.NewTuple(vars...)
}
