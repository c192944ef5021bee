# Sources of this folder: list(APPEND GO_TY_EXTRA_SOURCES ...) and list(APPEND GO_TY_EXTRA_TESTS ...),
# paths relative to go/ty.
list(APPEND GO_TY_EXTRA_SOURCES
  rel/generic.cpp
  rel/alias.cpp
  rel/underlying.cpp
  rel/eq.cpp
  rel/ty_vars.cpp
  rel/stub_members.cpp
  rel/members.cpp
  rel/ty_set.cpp
  rel/implements.cpp)
list(APPEND GO_TY_EXTRA_TESTS
  tests/rel_underlying_test.cpp
  tests/rel_eq_test.cpp
  tests/rel_members_test.cpp
  tests/rel_impl_test.cpp
  tests/rel_ctx_test.cpp
  tests/rel_robust_test.cpp)
