// Command stmt_oracle type-checks standard-library packages with go/types and prints what the
// code-command inspections must find in their expression statements:
//
//	<file> <offset> inspection.ignore.err <res_count> <ret_count|null>
//	<file> <offset> could.be.iterated.over <ArrayLike|Map|Channel>
//
// one line per finding, where <offset> is the byte offset of the statement's expression. A call
// statement drops an error when its type is `error` or a tuple whose last element is `error`
// (calls of fmt.Print, Printf and Println excepted); res_count counts the results before it and
// ret_count the results before a final `error` of the innermost function around the statement.
// An expression statement is iterable when its type's underlying type is an array, a slice, a
// map or a channel. The communication of a select case (`case <-ch:`) is left out. Files are
// chosen as go/build does without cgo.
//
// Usage: go run main.go importpath...
package main

import (
	"fmt"
	"go/ast"
	"go/build"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
)

var errorType = types.Universe.Lookup("error").Type()

func isError(t types.Type) bool { return t != nil && types.Identical(t, errorType) }

func main() {
	build.Default.CgoEnabled = false
	fset := token.NewFileSet()
	imp := importer.ForCompiler(fset, "source", nil)
	for _, path := range os.Args[1:] {
		bp, err := build.Default.Import(path, "", 0)
		if err != nil {
			fmt.Println("error", err)
			os.Exit(1)
		}
		var files []*ast.File
		for _, f := range bp.GoFiles {
			af, err := parser.ParseFile(fset, filepath.Join(bp.Dir, f), nil, 0)
			if err != nil {
				fmt.Println("error", err)
				os.Exit(1)
			}
			files = append(files, af)
		}
		info := &types.Info{Types: map[ast.Expr]types.TypeAndValue{}, Uses: map[*ast.Ident]types.Object{}}
		conf := types.Config{Importer: imp.(types.ImporterFrom)}
		if _, err := conf.Check(path, fset, files, info); err != nil {
			fmt.Println("error", err)
			os.Exit(1)
		}
		for _, f := range files {
			report(fset, info, f)
		}
	}
}

func fmtPrinter(info *types.Info, call *ast.CallExpr) bool {
	var id *ast.Ident
	switch fn := call.Fun.(type) {
	case *ast.Ident:
		id = fn
	case *ast.SelectorExpr:
		id = fn.Sel
	default:
		return false
	}
	obj, ok := info.Uses[id].(*types.Func)
	if !ok || obj.Pkg() == nil || obj.Pkg().Path() != "fmt" {
		return false
	}
	switch obj.Name() {
	case "Print", "Printf", "Println":
		return true
	}
	return false
}

func retCount(info *types.Info, fn ast.Node) string {
	var res *ast.FieldList
	switch f := fn.(type) {
	case *ast.FuncDecl:
		res = f.Type.Results
	case *ast.FuncLit:
		res = f.Type.Results
	}
	if res == nil || len(res.List) == 0 {
		return "null"
	}
	n := 0
	for _, fld := range res.List {
		if len(fld.Names) == 0 {
			n++
		} else {
			n += len(fld.Names)
		}
	}
	last := res.List[len(res.List)-1]
	if !isError(info.Types[last.Type].Type) {
		return "null"
	}
	return fmt.Sprint(n - 1)
}

func report(fset *token.FileSet, info *types.Info, f *ast.File) {
	var stack []ast.Node
	ast.Inspect(f, func(n ast.Node) bool {
		if n == nil {
			stack = stack[:len(stack)-1]
			return true
		}
		stack = append(stack, n)
		s, ok := n.(*ast.ExprStmt)
		if !ok {
			return true
		}
		// The communication of a select case is no statement a fix could replace.
		if cc, ok := stack[len(stack)-2].(*ast.CommClause); ok && cc.Comm == ast.Stmt(s) {
			return true
		}
		tv, ok := info.Types[s.X]
		if !ok || tv.Type == nil {
			return true
		}
		pos := fset.Position(s.X.Pos())
		where := fmt.Sprintf("%s %d", pos.Filename, pos.Offset)
		if call, ok := s.X.(*ast.CallExpr); ok && !fmtPrinter(info, call) {
			res := -1
			if tup, ok := tv.Type.(*types.Tuple); ok {
				if tup.Len() > 0 && isError(tup.At(tup.Len()-1).Type()) {
					res = tup.Len() - 1
				}
			} else if isError(tv.Type) {
				res = 0
			}
			if res >= 0 {
				ret := "null"
				for i := len(stack) - 1; i >= 0; i-- {
					if _, ok := stack[i].(*ast.FuncDecl); ok {
						ret = retCount(info, stack[i])
						break
					}
					if _, ok := stack[i].(*ast.FuncLit); ok {
						ret = retCount(info, stack[i])
						break
					}
				}
				fmt.Printf("%s inspection.ignore.err %d %s\n", where, res, ret)
			}
		}
		if _, ok := tv.Type.(*types.Tuple); !ok {
			switch tv.Type.Underlying().(type) {
			case *types.Array, *types.Slice:
				fmt.Printf("%s could.be.iterated.over ArrayLike\n", where)
			case *types.Map:
				fmt.Printf("%s could.be.iterated.over Map\n", where)
			case *types.Chan:
				fmt.Printf("%s could.be.iterated.over Channel\n", where)
			}
		}
		return true
	})
}
