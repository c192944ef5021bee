# Sources of this folder: list(APPEND GO_TY_EXTRA_SOURCES ...) and list(APPEND GO_TY_EXTRA_TESTS ...),
# paths relative to go/ty.
list(APPEND GO_TY_EXTRA_SOURCES
  stubbuild/inst_stub_build.cpp
  stubbuild/inst_ref_search.cpp
  stubbuild/inst_source_mod.cpp)
list(APPEND GO_TY_EXTRA_TESTS
  tests/check_stub_build_test.cpp
  tests/check_unused_imports_test.cpp)
