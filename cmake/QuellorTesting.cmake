# Helpers shared by every test directory.
#
#   quellor_add_gtest(NAME SOURCES a.cc b.cc LIBS HBT ... [FILTERS f ...] [LABELS l]
#                     [RESOURCE_LOCK r])
#     one GoogleTest program, run by ctest as one test (or one per filter);
#     tests that name the same lock never run side by side.
#
# A test's time-out is a bound for a hang, never a speed: the same for every
# test, and far beyond what a loaded machine takes for the longest of them.
#   quellor_add_fuzzer(NAME SOURCES f.cc [COVER lib ...] LIBS ... [SECONDS s] [CORPUS dir])
#     a libFuzzer target (clang only), run by ctest for a bounded time. The
#     sources of the COVER libraries (static ones) are compiled into the
#     target itself, with the fuzzer's coverage instrumentation: libFuzzer is
#     guided only by code it instruments.

find_package(GTest REQUIRED)

set(QUELLOR_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)
set(QUELLOR_TEST_TIMEOUT 900)

function(quellor_add_gtest name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;FILTERS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${QUELLOR_INCLUDE_DIR}
                             ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUELLOR_TEST_BIN_DIR})
  # A long program is split by gtest filters into tests that ctest can run
  # side by side.
  set(tests)
  if(T_FILTERS)
    foreach(filter ${T_FILTERS})
      # A filter of exclusions alone ("-A*") names what is left: AllBut_A.
      string(REGEX REPLACE "^-" "AllBut-" part "${filter}")
      string(REGEX REPLACE "[^A-Za-z0-9]+" "_" part "${part}")
      string(REGEX REPLACE "^_|_$" "" part "${part}")
      add_test(NAME ${name}_${part} COMMAND ${name} --gtest_filter=${filter})
      list(APPEND tests ${name}_${part})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${QUELLOR_TEST_TIMEOUT}
    ENVIRONMENT "QUELLOR_BIN_DIR=${QUELLOR_BIN_DIR};QUELLOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUELLOR_TEST_BIN_DIR=${QUELLOR_TEST_BIN_DIR}")
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
endfunction()

# Compiles the sources of static library `lib` into `target`, with the
# library's include directories and definitions. The library is still
# linked, for what it links in turn; none of its own objects is taken from
# it, since the target defines every symbol they would bring.
function(quellor_compile_into target lib)
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    target_sources(${target} PRIVATE ${source})
  endforeach()
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
  target_link_libraries(${target} PRIVATE ${lib})
endfunction()

function(quellor_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS;COVER" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  foreach(lib ${F_COVER})
    quellor_compile_into(${name} ${lib})
  endforeach()
  target_include_directories(${name} PRIVATE ${QUELLOR_INCLUDE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUELLOR_TEST_BIN_DIR})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  set(corpus_args ${work}/corpus)
  if(F_CORPUS)
    list(APPEND corpus_args ${F_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=0 ${corpus_args}
           WORKING_DIRECTORY ${work})
  math(EXPR limit "${F_SECONDS} * 3 + 60")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit} LABELS fuzz)
endfunction()
