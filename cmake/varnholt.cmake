# Project-wide compile flags and the functions every folder uses to add its targets.

include_guard(GLOBAL)

# Linker: mold when present (much faster on sanitizer binaries), else lld, else the default.
find_program(VARNHOLT_MOLD mold)
find_program(VARNHOLT_LLD ld.lld)
if(VARNHOLT_MOLD)
  set(VARNHOLT_LINKER_FLAG -fuse-ld=mold)
elseif(VARNHOLT_LLD)
  set(VARNHOLT_LINKER_FLAG -fuse-ld=lld)
endif()

find_program(VARNHOLT_CCACHE ccache)
if(VARNHOLT_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VARNHOLT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VARNHOLT_CCACHE})
endif()

add_library(varnholt_flags INTERFACE)
target_include_directories(varnholt_flags INTERFACE ${PROJECT_SOURCE_DIR})
# The game's cell arithmetic depends on exact single-precision products: no contraction, no fast-math.
target_compile_options(varnholt_flags INTERFACE -Wall -Wextra -ffp-contract=off)
if(VARNHOLT_WERROR)
  target_compile_options(varnholt_flags INTERFACE -Werror)
  # GCC's optimised builds report out-of-bounds copies inside the standard library's own string and vector
  # code that no path reaches; they stay warnings there so that a Release build with -Werror still builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(varnholt_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds
                           -Wno-error=restrict -Wno-error=stringop-overread -Wno-error=stringop-overflow>)
  endif()
endif()
if(VARNHOLT_SANITIZE)
  target_compile_options(varnholt_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined -O0 -g1)
  target_link_options(varnholt_flags INTERFACE -fsanitize=address,undefined)
endif()
# The libFuzzer build (clang): everything instrumented for coverage and checked by the sanitizers; only
# the harness programs link libFuzzer's main.
if(VARNHOLT_FUZZ)
  target_compile_options(varnholt_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                  -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1)
  target_link_options(varnholt_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VARNHOLT_LINKER_FLAG)
  target_link_options(varnholt_flags INTERFACE ${VARNHOLT_LINKER_FLAG})
endif()
target_link_libraries(varnholt_flags INTERFACE Threads::Threads)

# varnholt_add_library(NAME SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...])
# A static library with the project's flags. A library whose folder has no sources yet is an
# interface target, so that its dependants can already name it.
function(varnholt_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC varnholt_flags ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE varnholt_flags ${ARG_DEPENDS})
  endif()
endfunction()

# varnholt_add_test(NAME SOURCES ... [DEPENDS ...] [SHARDS n | GROUPS label=filter ...] [TIMEOUT s])
# One GoogleTest executable for a source folder, registered with CTest as one entry, one per shard, or one
# per group: NAME.label runs the tests its filter names (suite patterns joined by ':', no negative part) and
# NAME.rest every test that no group names, so that a suite added later or moved still runs exactly once.
function(varnholt_add_test name)
  cmake_parse_arguments(ARG "" "SHARDS;TIMEOUT" "SOURCES;DEPENDS;GROUPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnholt_flags varnholt_test_main ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  target_link_options(${name} PRIVATE -no-pie)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.${i} COMMAND ${name})
      set_tests_properties(${name}.${i} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  elseif(ARG_GROUPS)
    set(named "")
    foreach(group ${ARG_GROUPS})
      if(NOT group MATCHES "^([a-z0-9_]+)=([^-][^=]*)$")
        message(FATAL_ERROR "${name}: a group is label=filter, not '${group}'")
      endif()
      add_test(NAME ${name}.${CMAKE_MATCH_1} COMMAND ${name} --gtest_filter=${CMAKE_MATCH_2})
      set_tests_properties(${name}.${CMAKE_MATCH_1} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
      list(APPEND named ${CMAKE_MATCH_2})
    endforeach()
    list(JOIN named ":" excluded)
    add_test(NAME ${name}.rest COMMAND ${name} --gtest_filter=-${excluded})
    set_tests_properties(${name}.rest PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# varnholt_add_bench(NAME SOURCES ... [DEPENDS ...]): a Google Benchmark program.
function(varnholt_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnholt_flags ${ARG_DEPENDS} benchmark::benchmark)
endfunction()

# varnholt_add_fuzz_harnesses(NAME HARNESSES h ... [DEPENDS ...])
# The libFuzzer harnesses of one reader folder, each in <h>_fuzz.cpp. In the test build they make one
# replay program, registered with CTest as NAME, that runs every harness over its seeds and the inputs
# kept in the folder's regressions/<h>/. In the fuzz build (VARNHOLT_FUZZ) each is a libFuzzer program
# fuzz_<h>.
function(varnholt_add_fuzz_harnesses name)
  cmake_parse_arguments(ARG "" "" "HARNESSES;DEPENDS" ${ARGN})
  if(VARNHOLT_FUZZ)
    foreach(harness ${ARG_HARNESSES})
      add_executable(fuzz_${harness} ${harness}_fuzz.cpp)
      target_compile_definitions(fuzz_${harness} PRIVATE VARNHOLT_LIBFUZZER)
      target_link_libraries(fuzz_${harness} PRIVATE varnholt_flags varnholt_fuzz_support ${ARG_DEPENDS})
      target_link_options(fuzz_${harness} PRIVATE -fsanitize=fuzzer)
    endforeach()
  else()
    list(TRANSFORM ARG_HARNESSES APPEND _fuzz.cpp OUTPUT_VARIABLE sources)
    varnholt_add_test(${name} SOURCES ${sources} ${PROJECT_SOURCE_DIR}/tests/fuzz/support/fuzz_replay_test.cpp
                      DEPENDS varnholt_fuzz_support ${ARG_DEPENDS})
    target_compile_definitions(${name} PRIVATE VARNHOLT_FUZZ_REGRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/regressions")
  endif()
endfunction()
