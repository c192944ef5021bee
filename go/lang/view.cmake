# Typed node view, comment and list editing, import editing, fragments,
# packages, deprecation notes and name proposals.
target_sources(go_lang PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ast/ast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comments/commented_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sc_list/sc_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sc_list/imports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factory/factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module/go_pack_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module/go_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comment_text/comment_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/naming/naming.cpp)
target_link_libraries(go_lang PUBLIC core_diff nlohmann_json::nlohmann_json)

qelvish_test(go_lang_tests
  SOURCES
    tests/ast_test.cpp
  DEPS go_lang)

qelvish_test(go_lang_tests
  SOURCES
    tests/edit_test.cpp
  DEPS go_lang)

qelvish_test(go_lang_tests
  SOURCES
    tests/pack_test.cpp
  DEPS go_lang)

qelvish_test(go_lang_tests
  SOURCES
    tests/notes_test.cpp
  DEPS go_lang)

qelvish_test(go_lang_concurrency_tests
  SOURCES
    tests/view_concurrency_test.cpp
  DEPS go_lang
  LABELS concurrency)

qelvish_bench(go_lang_view_bench
  SOURCES
    bench/view_bench.cpp
  DEPS go_lang)

qelvish_test(go_lang_tests
  SOURCES
    tests/mutation_test.cpp
  DEPS go_lang TBB::tbb)
