// Command go_check tells whether Go files are formatted as gofmt formats them and type-check on
// their own (each file is a package of its own, importing the standard library only).
//
// For every file argument it prints one line: "ok <file>", "unformatted <file>" or
// "type-error <file>: <first error>".
package main

import (
	"bytes"
	"fmt"
	"go/ast"
	"go/format"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
)

func check(path string) string {
	src, err := os.ReadFile(path)
	if err != nil {
		return "type-error " + path + ": " + err.Error()
	}
	if formatted, err := format.Source(src); err != nil || !bytes.Equal(formatted, src) {
		return "unformatted " + path
	}
	fset := token.NewFileSet()
	f, err := parser.ParseFile(fset, path, src, parser.ParseComments)
	if err != nil {
		return "type-error " + path + ": " + err.Error()
	}
	var first error
	conf := types.Config{Importer: importer.ForCompiler(fset, "source", nil), Error: func(err error) {
		if first == nil {
			first = err
		}
	}}
	conf.Check("a", fset, []*ast.File{f}, nil)
	if first != nil {
		return "type-error " + path + ": " + first.Error()
	}
	return "ok " + path
}

func main() {
	for _, path := range os.Args[1:] {
		fmt.Println(check(path))
	}
}
