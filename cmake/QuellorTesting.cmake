# Helpers shared by every test directory.
#
#   quellor_add_gtest(NAME SOURCES a.cc b.cc LIBS HBT ... [TIMEOUT s] [LABELS l])
#     one GoogleTest program, run by ctest as one test.
#   quellor_add_fuzzer(NAME SOURCES f.cc LIBS ... [SECONDS s] [CORPUS dir])
#     a libFuzzer target (clang only), run by ctest for a bounded time.

find_package(GTest REQUIRED)

set(QUELLOR_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)

function(quellor_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${QUELLOR_INCLUDE_DIR}
                             ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUELLOR_TEST_BIN_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUELLOR_BIN_DIR=${QUELLOR_BIN_DIR};QUELLOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUELLOR_TEST_BIN_DIR=${QUELLOR_TEST_BIN_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(quellor_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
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
