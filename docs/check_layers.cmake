# Checks the code map (docs/layers.txt):
#   - a declared library stands on a lower floor than the library that declares it (no arrow
#     climbs, so no cycle between rooms);
#   - every library that CMake builds under core/, go/ and pb/ is on the map;
#   - every non-test source of a library includes ("...") only headers of the library itself and
#     of the libraries it declares, transitively;
#   - so does every benchmark source (a `bench/` folder counts as part of the library whose room
#     holds it); the test helpers it includes (headers under `tests/` or `testing/` folders, and
#     `tests/support/`) stand for what they include in turn.
#
#   cmake -DROOT=<source root> -P docs/check_layers.cmake
#
# One line per violation, then a fatal error when there was any.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: pass -DROOT=<source root>")
endif()

set(errors "")
macro(violation text)
  list(APPEND errors "${text}")
endmacro()

# ---- The map ----
file(STRINGS "${ROOT}/docs/layers.txt" map_lines)
set(libs "")
set(line_no 0)
foreach(line IN LISTS map_lines)
  math(EXPR line_no "${line_no} + 1")
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+|test)[ \t]+([A-Za-z0-9_]+)[ \t]+([^ \t]+)[ \t]*:(.*)$")
    message(FATAL_ERROR "layers.txt:${line_no}: expected `<floor|test> <library> <prefix,...> : <deps>`")
  endif()
  set(name "${CMAKE_MATCH_2}")
  list(APPEND libs "${name}")
  set(floor_${name} "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" prefixes_${name} "${CMAKE_MATCH_3}")
  string(STRIP "${CMAKE_MATCH_4}" deps)
  separate_arguments(deps_${name} UNIX_COMMAND "${deps}")
  set(line_${name} "${line_no}")
endforeach()

# Floors: every declared library exists and stands lower.
foreach(name IN LISTS libs)
  foreach(dep IN LISTS deps_${name})
    if(NOT DEFINED floor_${dep})
      violation("layers.txt:${line_${name}}: ${name} declares the unknown library ${dep}")
    elseif(NOT floor_${name} STREQUAL "test" AND NOT floor_${dep} STREQUAL "test")
      if(NOT floor_${dep} LESS floor_${name})
        violation("layers.txt:${line_${name}}: ${name} (floor ${floor_${name}}) depends on ${dep} (floor ${floor_${dep}}): an arrow that does not go down")
      endif()
    endif()
  endforeach()
endforeach()

# Transitive closures of the declared libraries.
foreach(name IN LISTS libs)
  set(todo ${deps_${name}})
  set(seen "")
  while(todo)
    list(POP_FRONT todo dep)
    if(dep IN_LIST seen OR NOT DEFINED floor_${dep})
      continue()
    endif()
    list(APPEND seen "${dep}")
    list(APPEND todo ${deps_${dep}})
  endwhile()
  set(allowed_${name} ${seen} ${name})
endforeach()

# The library whose longest prefix holds a path (a folder, or a file stem); empty for none.
function(owner_of path out)
  set(best "")
  set(best_len -1)
  foreach(name IN LISTS libs)
    foreach(prefix IN LISTS prefixes_${name})
      string(LENGTH "${prefix}" len)
      if(path STREQUAL prefix OR path MATCHES "^${prefix}[/.]")
        if(len GREATER best_len)
          set(best "${name}")
          set(best_len ${len})
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# ---- Every built library is on the map ----
file(GLOB_RECURSE cmake_lists RELATIVE "${ROOT}"
  "${ROOT}/core/*/CMakeLists.txt" "${ROOT}/go/*/CMakeLists.txt" "${ROOT}/pb/*/CMakeLists.txt")
foreach(list_file IN LISTS cmake_lists)
  file(READ "${ROOT}/${list_file}" text)
  string(REGEX MATCHALL "qelvish_library\\([ \t\r\n]*[A-Za-z0-9_]+" defs "${text}")
  foreach(def IN LISTS defs)
    string(REGEX REPLACE "^qelvish_library\\([ \t\r\n]*" "" lib "${def}")
    if(NOT lib IN_LIST libs)
      violation("${list_file}: the library ${lib} is not on the map (docs/layers.txt)")
    endif()
  endforeach()
endforeach()

# The headers `file` includes with quotes.
function(quoted_includes file out)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  set(headers "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" header "${line}")
    list(APPEND headers "${header}")
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# A violation unless `lib` may include `header`; `src` is the file that includes it (maybe through
# test helpers) and `who` names the includer in the message.
macro(check_include header who)
  owner_of("${header}" target)
  if(target STREQUAL "")
    violation("${src}: includes ${header}, which no library of the map holds")
  elseif(NOT target IN_LIST allowed_${lib})
    violation("${src}: ${who} includes ${header} of ${target}, which ${lib} does not declare")
  endif()
endmacro()

# ---- Includes of non-test sources ----
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/core/*.cpp" "${ROOT}/core/*.hpp" "${ROOT}/core/*.def"
  "${ROOT}/go/*.cpp" "${ROOT}/go/*.hpp" "${ROOT}/go/*.def"
  "${ROOT}/pb/*.cpp" "${ROOT}/pb/*.hpp" "${ROOT}/pb/*.def")
foreach(src IN LISTS sources)
  if(src MATCHES "/(tests|bench|testing|testdata)/")
    if(src MATCHES "/bench/" AND NOT src MATCHES "/(tests|testing|testdata)/")
      list(APPEND bench_sources "${src}")
    endif()
    continue()
  endif()
  owner_of("${src}" lib)
  if(lib STREQUAL "")
    violation("${src}: belongs to no library of the map")
    continue()
  endif()
  if(floor_${lib} STREQUAL "test")
    continue()
  endif()
  quoted_includes("${src}" headers)
  foreach(header IN LISTS headers)
    check_include("${header}" "${lib}")
  endforeach()
endforeach()

# ---- Includes of benchmark sources ----
# A test helper is no library: its own includes are followed instead, once per benchmark.
function(is_test_helper header out)
  if(header MATCHES "^tests/" OR header MATCHES "/(tests|testing)/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(src IN LISTS bench_sources)
  owner_of("${src}" lib)
  if(lib STREQUAL "")
    violation("${src}: belongs to no library of the map")
    continue()
  endif()
  set(todo "${src}")
  set(seen "${src}")
  while(todo)
    list(POP_FRONT todo file)
    if(NOT EXISTS "${ROOT}/${file}")
      continue()
    endif()
    quoted_includes("${file}" headers)
    foreach(header IN LISTS headers)
      is_test_helper("${header}" helper)
      if(helper)
        if(NOT header IN_LIST seen)
          list(APPEND seen "${header}")
          list(APPEND todo "${header}")
        endif()
      elseif(file STREQUAL src)
        check_include("${header}" "the benchmark of ${lib}")
      else()
        check_include("${header}" "the benchmark of ${lib} (through ${file})")
      endif()
    endforeach()
  endwhile()
endforeach()

if(errors)
  foreach(e IN LISTS errors)
    message("${e}")
  endforeach()
  list(LENGTH errors n)
  message(FATAL_ERROR "check_layers: ${n} violations of the code map (docs/layers.txt)")
endif()
message(STATUS "check_layers: every library keeps to its floor")
