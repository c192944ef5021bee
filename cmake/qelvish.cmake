# Helpers shared by every component.
#
#   qelvish_library(name SOURCES a.cpp ... DEPS lib ...)
#   qelvish_test(name SOURCES t.cpp ... DEPS lib ...)     -- GoogleTest binary run through CTest,
#                                                            shared by the tests of a folder tree
#   qelvish_bench(name SOURCES b.cpp ... DEPS lib ...)    -- Google Benchmark binary, built for `make bench`
#
# Headers are included from the repository root: #include "core/url/url.hpp".

# Sources listed in cmake/unity_solo.txt compile on their own in a unity build: each defines a
# file-scope name that another source of its target defines too. Called once, after every
# folder has declared its targets (sources added with target_sources included).
function(qelvish_unity_solo)
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity_solo.txt solo REGEX "^[^#]")
  # An edited list takes effect at the next build.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/unity_solo.txt)
  list(TRANSFORM solo PREPEND ${CMAKE_SOURCE_DIR}/)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(all "")
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all ${dir})
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
  endwhile()
  set_source_files_properties(${solo} DIRECTORY ${all} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# In a unity batch of a Go component, the typed node accessors come first: a source that sees only
# the typed node types would otherwise instantiate them before a later source's accessors
# specialise them. The folder is the target's own unless given.
function(qelvish_unity_prelude name)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 1)
    set(folder ${ARGV1})
  endif()
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${folder})
  if(dir MATCHES "^go(/|$)")
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD_CODE_BEFORE_INCLUDE "#include \"go/lang/ast/ast.hpp\"")
  endif()
endfunction()

function(qelvish_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    add_library(${name} STATIC ${A_SOURCES})
    qelvish_unity_prelude(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The tests share one precompiled header of GoogleTest, the JSON library and the standard
# headers most of them include: every test batch would otherwise parse them again, which is about
# a third of its compile time. The donor target compiles with the tests' own flags, so each test
# reuses its header; macros the tests define on top (their folder paths, the libraries' link
# definitions) do not occur in these headers. GoogleMock stays out: a header's templates are
# instantiated again in every source that uses the precompiled header, and with GoogleMock's
# matchers and printers that cost a test batch about a third of its time; the few tests that
# use it include it themselves.
option(QELVISH_TEST_PCH "Compile the tests against one precompiled header" ON)
function(qelvish_test_pch)
  if(NOT QELVISH_TESTS OR NOT QELVISH_TEST_PCH)
    return()
  endif()
  # Written only when it changes, so that a new configuration does not rebuild it.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_pch_donor.cpp
       CONTENT "// Donor of the tests' precompiled header.\n")
  add_library(qelvish_test_pch OBJECT ${CMAKE_BINARY_DIR}/test_pch_donor.cpp)
  target_compile_options(qelvish_test_pch PRIVATE -Og -g0)
  target_link_libraries(qelvish_test_pch PRIVATE GTest::gtest nlohmann_json::nlohmann_json
                        absl::flat_hash_map)
  target_precompile_headers(qelvish_test_pch PRIVATE
    <algorithm> <atomic> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
    <set> <sstream> <string> <string_view> <thread> <utility> <vector>
    <gtest/gtest.h> <nlohmann/json.hpp> <absl/container/flat_hash_map.h>)
endfunction()

# qelvish_test(name SOURCES t.cpp ... DEPS lib ... [TIMEOUT seconds] [LABELS label ...] [RUNS target ...])
#
# Adds sources to the GoogleTest executable `name`. The small test sets of one folder tree (or of
# one component) share an executable, so that their sources compile in few unity batches and link
# once: several folders may name the same executable. Sources with a longer TIMEOUT or with LABELS
# go into their own executable, since both apply to every test of an executable; the largest
# TIMEOUT asked for wins (300 s unless given) and the LABELS of all callers must agree. RUNS names
# targets the tests run (the server binary), which are then built before the test links. The
# executables are created by qelvish_test_targets(), once every folder has been read; each is
# written to and run in the build folder of its first caller.
function(qelvish_test name)
  if(NOT QELVISH_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;RUNS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(sources "")
  foreach(src IN LISTS A_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND sources ${src})
  endforeach()
  set(key QELVISH_TEST_${name})
  get_property(names GLOBAL PROPERTY QELVISH_TEST_NAMES)
  if(name IN_LIST names)
    get_property(labels GLOBAL PROPERTY ${key}_LABELS)
    if(NOT "${labels}" STREQUAL "${A_LABELS}")
      message(FATAL_ERROR "test executable ${name}: LABELS '${A_LABELS}' differ from '${labels}' "
                          "given earlier; tests with other labels need their own executable")
    endif()
    get_property(timeout GLOBAL PROPERTY ${key}_TIMEOUT)
    if(A_TIMEOUT GREATER timeout)
      set_property(GLOBAL PROPERTY ${key}_TIMEOUT ${A_TIMEOUT})
    endif()
  else()
    set_property(GLOBAL APPEND PROPERTY QELVISH_TEST_NAMES ${name})
    set_property(GLOBAL PROPERTY ${key}_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL PROPERTY ${key}_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
    set_property(GLOBAL PROPERTY ${key}_LABELS "${A_LABELS}")
    set_property(GLOBAL PROPERTY ${key}_TIMEOUT ${A_TIMEOUT})
  endif()
  set_property(GLOBAL APPEND PROPERTY ${key}_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY ${key}_DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY ${key}_RUNS ${A_RUNS})
endfunction()

# Creates the executables that qelvish_test() collected. Called once, after every folder.
function(qelvish_test_targets)
  get_property(names GLOBAL PROPERTY QELVISH_TEST_NAMES)
  foreach(name IN LISTS names)
    set(key QELVISH_TEST_${name})
    foreach(field SOURCE_DIR BINARY_DIR LABELS TIMEOUT SOURCES DEPS RUNS)
      get_property(${field} GLOBAL PROPERTY ${key}_${field})
    endforeach()
    list(REMOVE_DUPLICATES DEPS)
    add_executable(${name} ${SOURCES})
    # All sources of a test executable in one batch: a batch spends much of its time on the
    # headers and the component templates it shares with the other batches of its executable
    # (instantiations are not precompiled); go_ty_tests in one batch compiles a third faster
    # than in two.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BINARY_DIR}
                                             UNITY_BUILD_BATCH_SIZE 0)
    qelvish_unity_prelude(${name} ${SOURCE_DIR})
    # Test sources are mostly assertions and set-up, whose speed does not matter, and optimising
    # them fully costs more compile time than anything else in the build. The code under test
    # keeps its optimisation level; the sanitizers stay on everywhere. -Og rather than -O0: a test
    # source emits its own copies of the inline functions it uses (tree accessors, optional and
    # string members), the linker keeps the first copy it meets, which is the test's, and the
    # libraries then call it wherever they did not inline it; unoptimised copies made the corpus
    # and oracle tests up to a quarter slower (a test source compiles about a tenth longer).
    # No debug information either (-g0, a sixth of a test batch's compile time): a failing
    # assertion names its file and line by itself, and the libraries keep their line tables for
    # the sanitizers' reports.
    target_compile_options(${name} PRIVATE -Og -g0)
    if(TARGET qelvish_test_pch)
      target_precompile_headers(${name} REUSE_FROM qelvish_test_pch)
    endif()
    target_link_libraries(${name} PRIVATE ${DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    # The executables the tests run are built before the link, not before the compile: a target
    # dependency would hold back every source of the test until the server has linked, and those
    # sources then compile alone at the end of the build.
    foreach(run IN LISTS RUNS)
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${run}>)
    endforeach()
    # Tests find fixtures and the built server through these.
    target_compile_definitions(${name} PRIVATE
      QELVISH_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QELVISH_BINARY_DIR="${CMAKE_BINARY_DIR}")
    qelvish_discover_suites(${name} ${BINARY_DIR} ${TIMEOUT} "${LABELS}")
  endforeach()
endfunction()

# One CTest test per test suite of the executable `name` (cmake/gtest_suites.cmake), listed when
# CTest starts. Its timeout is `timeout` per test of the suite. A suite's weight is its time in
# cmake/test_costs.txt; suites not listed there weigh more in executables with a longer timeout
# (the corpora and oracles), so that CTest starts them first instead of leaving one of them to
# run alone at the end.
function(qelvish_discover_suites name dir timeout labels)
  set(weight 1)
  if(timeout GREATER 300)
    set(weight 100)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${base}_tests.cmake]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake]==] OR
     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${CMAKE_SOURCE_DIR}/cmake/test_costs.txt]==])
    include([==[${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake]==])
    qelvish_write_suite_tests(EXECUTABLE [==[$<TARGET_FILE:${name}>]==] WORKING_DIR [==[${dir}]==]
      CTEST_FILE [==[${base}_tests.cmake]==] TIMEOUT ${timeout} COST ${weight}
      COSTS_FILE [==[${CMAKE_SOURCE_DIR}/cmake/test_costs.txt]==] LABELS ${labels} DISCOVERY_TIMEOUT 60)
  endif()
  include([==[${base}_tests.cmake]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(qelvish_bench name)
  if(NOT QELVISH_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/bench_allocator.cpp)
  qelvish_unity_prelude(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} core_core benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY QELVISH_BENCHES ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

#   qelvish_fuzz_target(name SOURCES t.cpp ... DEPS lib ...)
#       -- fuzz target `fuzz_<name>` (driver in fuzz/driver, compiled once as fuzz_driver). With
#          the tests it is also the CTest test fuzz_replay_<name>, which replays
#          fuzz/corpus/<name>/ and fuzz/regressions/<name>/.
#   qelvish_fuzz_instrument(lib ...)
#       -- compiles the libraries under test with coverage instrumentation (fuzz build only).

function(qelvish_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  # The driver (fuzz_driver) is compiled once for all targets; it takes the target's name from
  # this one-line source.
  set(name_source ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}_name.cpp)
  set(text "namespace qelvish::fuzz {\nextern const char* const target_name;\n")
  string(APPEND text "const char* const target_name = \"${name}\";\n}\n")
  file(CONFIGURE OUTPUT ${name_source} CONTENT "${text}")
  add_executable(fuzz_${name} ${name_source} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE fuzz_driver fuzz_coverage ${A_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(QELVISH_TESTS)
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_${name} replay --root=${CMAKE_SOURCE_DIR}/fuzz --timeout=60)
    set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

function(qelvish_fuzz_instrument)
  foreach(lib IN LISTS ARGN)
    target_compile_options(${lib} PRIVATE -fsanitize-coverage=trace-pc,trace-cmp)
    # The hooks the instrumentation calls.
    target_link_libraries(${lib} INTERFACE fuzz_coverage)
  endforeach()
endfunction()
