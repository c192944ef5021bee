# Helpers shared by every component.
#
#   qelvish_library(name SOURCES a.cpp ... DEPS lib ...)
#   qelvish_test(name SOURCES t.cpp ... DEPS lib ...)     -- GoogleTest binary run through CTest
#   qelvish_bench(name SOURCES b.cpp ... DEPS lib ...)    -- Google Benchmark binary, built for `make bench`
#
# Headers are included from the repository root: #include "core/url/url.hpp".

function(qelvish_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

function(qelvish_test name)
  if(NOT QELVISH_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Tests find fixtures and the built server through these.
  target_compile_definitions(${name} PRIVATE
    QELVISH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QELVISH_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

function(qelvish_bench name)
  if(NOT QELVISH_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY QELVISH_BENCHES ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
