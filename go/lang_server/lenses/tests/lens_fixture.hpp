#pragma once
// A small module for the lens and navigation tests: an interface implemented through value and
// pointer receivers, an importing package, a main package, a table-driven test, and the shapes
// that implementation searches must survive (generic types and interfaces, embedded interfaces,
// a named pointer type, an alias of an unnamed type).

#include <string>
#include <utility>
#include <vector>

namespace qelvish::go_ls::testing {

inline const std::vector<std::pair<std::string, std::string>>& lens_fixture_files() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"a/a.go", R"(package a

import "fmt"

type Shape interface {
	Area() float64
	Name() string
}

type Square struct{ Side float64 }

func (s Square) Area() float64 { return s.Side * s.Side }
func (s Square) Name() string  { return "square" }

type Circle struct {
	R     float64
	Label string
}

func (c *Circle) Area() float64 { return 3 * c.R * c.R }
func (c *Circle) Name() string  { return "circle" }

type Named interface{ Name() string }

var Count = 1

func Describe(s Shape) string { return fmt.Sprint(s.Name(), s.Area(), Count) }

func helper() int { return Count }
)"},
      {"a/shapes.go", R"(package a

type Box[T any] struct{ v T }

func (b *Box[T]) Get() T { return b.v }

type Getter[T any] interface{ Get() T }

type ReadNamer interface {
	Named
	Read() int
}

type Anon = struct{ X int }

type PP *Square

func Use[T Shape](t T) float64 { return t.Area() }
)"},
      {"a/a_test.go", R"(package a

import "testing"

func TestArea(t *testing.T) {
	tests := []struct {
		s    Square
		want float64
	}{
		{Square{1}, 1},
		{Square{2}, 4},
	}
	for _, tt := range tests {
		if tt.s.Area() != tt.want {
			t.Fail()
		}
	}
	for _, c := range []Circle{{R: 1}, {R: 2}, {R: 3}} {
		_ = c
	}
}
)"},
      {"b/b.go", R"(package b

import "example.com/m/a"

func Total() string {
	return a.Describe(a.Square{Side: 2}) + a.Describe(&a.Circle{R: 1})
}
)"},
      {"cmd/main.go", R"(package main

import "example.com/m/b"

func main() {
	println(b.Total())
}
)"},
      {"std/testing/testing.go", "package testing\n\ntype T struct{}\n\nfunc (t *T) Fail() {}\n"},
      {"std/fmt/print.go", "package fmt\n\nfunc Sprint(a ...any) string { return \"\" }\n"},
  };
  return files;
}

}  // namespace qelvish::go_ls::testing
