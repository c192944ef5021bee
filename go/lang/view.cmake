# Typed node view, comment and list editing, import editing, fragments,
# packages, deprecation notes and name proposals.
target_sources(go_lang PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ast/ast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comments/commented_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sc_list/sc_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sc_list/imports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factory/factory.cpp)

qelvish_test(go_lang_ast_tests
  SOURCES
    tests/ast_test.cpp
  DEPS go_lang)

qelvish_test(go_lang_edit_tests
  SOURCES
    tests/edit_test.cpp
  DEPS go_lang)
