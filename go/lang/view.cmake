# Typed node view, comment and list editing, import editing, fragments,
# packages, deprecation notes and name proposals.
target_sources(go_lang PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ast/ast.cpp)

qelvish_test(go_lang_ast_tests
  SOURCES
    tests/ast_test.cpp
  DEPS go_lang)
