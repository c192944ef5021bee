# Sources of this folder: list(APPEND GO_TY_EXTRA_SOURCES ...) and list(APPEND GO_TY_EXTRA_TESTS ...),
# paths relative to go/ty.
list(APPEND GO_TY_EXTRA_SOURCES
  check/ty_conv.cpp
  check/inst_ty_conv.cpp
  check/inst_const_eval.cpp
  check/inst_stub_build.cpp
  check/inst_ref_search.cpp
  check/inst_source_mod.cpp)
list(APPEND GO_TY_EXTRA_TESTS
  tests/check_checker_test.cpp)
list(APPEND GO_TY_EXTRA_TESTS
  tests/check_assign_pts_test.cpp
  tests/check_ty_conv_test.cpp)
