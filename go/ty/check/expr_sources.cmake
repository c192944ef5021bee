# Sources of this folder: list(APPEND GO_TY_EXTRA_SOURCES ...) and list(APPEND GO_TY_EXTRA_TESTS ...),
# paths relative to go/ty.
list(APPEND GO_TY_EXTRA_SOURCES check/expr_ops.cpp)
list(APPEND GO_TY_EXTRA_TESTS tests/check_expr_test.cpp)
