// Prints the deprecation note of the function f of each Go source named on the command line
// (named anything but *.go, which `go run` would take for its own), as Go's documentation reader
// sees its doc comment: the first paragraph that begins with "Deprecated:", without that word,
// its lines joined by blanks. One line per file: "<file>\t<note>", or "<file>\t<none>" when no
// paragraph begins so.
package main

import (
	"fmt"
	"go/ast"
	"go/doc/comment"
	"go/parser"
	"go/token"
	"os"
	"strings"
)

func note(doc *ast.CommentGroup) string {
	if doc == nil {
		return "<none>"
	}
	var p comment.Parser
	for _, b := range p.Parse(doc.Text()).Content {
		para, ok := b.(*comment.Paragraph)
		if !ok {
			continue
		}
		var sb strings.Builder
		for _, t := range para.Text {
			if pl, ok := t.(comment.Plain); ok {
				sb.WriteString(string(pl))
			}
		}
		if s := sb.String(); strings.HasPrefix(s, "Deprecated:") {
			return strings.TrimSpace(strings.ReplaceAll(strings.TrimPrefix(s, "Deprecated:"), "\n", " "))
		}
	}
	return "<none>"
}

func main() {
	for _, path := range os.Args[1:] {
		f, err := parser.ParseFile(token.NewFileSet(), path, nil, parser.ParseComments)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		for _, d := range f.Decls {
			if fd, ok := d.(*ast.FuncDecl); ok && fd.Name.Name == "f" {
				fmt.Printf("%s\t%s\n", path, note(fd.Doc))
			}
		}
	}
}
