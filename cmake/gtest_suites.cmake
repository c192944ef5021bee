# Lists the test suites of a GoogleTest executable and writes one CTest test per suite.
#
# Run by CTest before the tests (the include file that qelvish_discover_suites writes calls it
# whenever the executable is newer than the list it wrote last). Each suite runs in one process
# with --gtest_filter=<suite>.*: starting a sanitizer-built test executable costs more than half
# a second of CPU, which a process per test paid over a thousand times. Every test still runs; a
# failure names the executable and the suite (`core_tests.RelEq`), and the suite's output names
# the test.
#
# A suite whose tests all skip counts as passed: CTest's skip pattern would also match a suite in
# which one test skips and another fails. The suite's output lists the skipped tests.
#
# CTest starts the tests of highest COST first; with few cores, a long suite started late runs
# alone at the end. A suite named in COSTS_FILE (lines `<executable>.<Suite> <seconds>`, measured
# on a sanitizer build) costs its seconds there; any other costs COST per test of the suite.
#
#   qelvish_write_suite_tests(EXECUTABLE exe WORKING_DIR dir CTEST_FILE out
#                             TIMEOUT seconds-per-test COST weight-per-test [COSTS_FILE file]
#                             [LABELS label...] DISCOVERY_TIMEOUT seconds)

function(qelvish_write_suite_tests)
  cmake_parse_arguments(A "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;TIMEOUT;COST;COSTS_FILE;DISCOVERY_TIMEOUT"
                        "LABELS" ${ARGN})
  execute_process(
    COMMAND "${A_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIR}"
    TIMEOUT ${A_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${A_EXECUTABLE} (${result}):\n${output}")
  endif()

  # Suite names and how many tests each holds, in listing order. A suite line ends in "." and,
  # for typed tests, a comment; test lines are indented.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()

  get_filename_component(exe "${A_EXECUTABLE}" NAME)
  if(A_COSTS_FILE AND EXISTS "${A_COSTS_FILE}")
    file(STRINGS "${A_COSTS_FILE}" measured REGEX "^${exe}\\.")
    foreach(line IN LISTS measured)
      if(line MATCHES "^${exe}\\.([^ ]+) +([0-9.]+)$")
        set(measured_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      endif()
    endforeach()
  endif()
  set(script "")
  foreach(suite IN LISTS suites)
    # The timeout of each test for the whole suite, up to 15 minutes: a test that hangs still
    # ends its suite well inside CI's time.
    math(EXPR timeout "${A_TIMEOUT} * ${count_${suite}}")
    if(timeout GREATER 900)
      set(timeout 900)
    endif()
    if(timeout LESS A_TIMEOUT)
      set(timeout ${A_TIMEOUT})
    endif()
    if(DEFINED measured_${suite})
      set(cost ${measured_${suite}})
    else()
      math(EXPR cost "${A_COST} * ${count_${suite}}")
    endif()
    # Named after the executable too: some suite names occur in more than one.
    set(name "${exe}.${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${A_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKING_DIR}]==]"
      " TIMEOUT ${timeout} COST ${cost}")
    if(A_LABELS)
      string(APPEND script " LABELS [==[${A_LABELS}]==]")
    endif()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${A_CTEST_FILE}" "${script}")
endfunction()
