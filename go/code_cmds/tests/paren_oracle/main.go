// Reads lines "original<TAB>edited" (two Go file paths) from standard input and prints, per line,
// "same" when both parse and their syntax trees agree once every parenthesised expression is
// replaced by its contents (positions, comments and object links left out), "differ" when they
// do not agree, or "broken: <error>" when the edited file does not parse. "orig-broken" marks an
// original that does not parse.
package main

import (
	"bufio"
	"fmt"
	"go/ast"
	"go/parser"
	"go/token"
	"os"
	"reflect"
	"strings"
)

var posType = reflect.TypeOf(token.Pos(0))

func dump(b *strings.Builder, v reflect.Value) {
	switch v.Kind() {
	case reflect.Interface, reflect.Pointer:
		if v.IsNil() {
			b.WriteString("nil ")
			return
		}
		if p, ok := v.Interface().(*ast.ParenExpr); ok {
			dump(b, reflect.ValueOf(p.X))
			return
		}
		dump(b, v.Elem())
	case reflect.Struct:
		t := v.Type()
		b.WriteString(t.Name() + "{")
		for i := 0; i < t.NumField(); i++ {
			f := t.Field(i)
			switch f.Name {
			case "Obj", "Scope", "Comments", "Doc", "Comment", "Unresolved", "Imports":
				continue
			}
			if f.Type == posType {
				continue
			}
			b.WriteString(f.Name + ":")
			dump(b, v.Field(i))
		}
		b.WriteString("} ")
	case reflect.Slice:
		b.WriteString("[")
		for i := 0; i < v.Len(); i++ {
			dump(b, v.Index(i))
		}
		b.WriteString("] ")
	default:
		fmt.Fprintf(b, "%v ", v.Interface())
	}
}

func canon(path string) (string, error) {
	f, err := parser.ParseFile(token.NewFileSet(), path, nil, parser.SkipObjectResolution)
	if err != nil {
		return "", err
	}
	var b strings.Builder
	dump(&b, reflect.ValueOf(f))
	return b.String(), nil
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 1<<20)
	for in.Scan() {
		parts := strings.SplitN(in.Text(), "\t", 2)
		if len(parts) != 2 {
			fmt.Println("bad input line")
			continue
		}
		a, err := canon(parts[0])
		if err != nil {
			fmt.Println("orig-broken")
			continue
		}
		b, err := canon(parts[1])
		if err != nil {
			fmt.Println("broken: " + strings.ReplaceAll(err.Error(), "\n", " "))
			continue
		}
		if a == b {
			fmt.Println("same")
		} else {
			fmt.Println("differ")
		}
	}
}
