# Build helpers shared by every layer.

set(PELLORIN_WARNINGS -Wall -Wextra -Wpedantic -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports false -Wrestrict warnings inside std::string at -O3 (GCC bug 105329).
  list(APPEND PELLORIN_WARNINGS -Wno-restrict)
endif()
if(PELLORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PELLORIN_FUZZ)
  # Every library is instrumented for coverage so that the fuzzers see inside the readers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# pellorin_layer(NAME [DEPENDS targets...] [TEST_DEPENDS targets...] [EXCLUDE files...])
#
# Builds the library NAME from the .cpp files of the calling folder (files ending in _test.cpp
# and the EXCLUDE files left out) and, when there are any, the test executable NAME_test from
# its *_test.cpp files. Includes are written from the repository root ("store/section_store.h").
function(pellorin_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${PELLORIN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  if(tests AND NOT PELLORIN_FUZZ)
    pellorin_test(${name}_test SOURCES ${tests} DEPENDS ${name} ${ARG_TEST_DEPENDS})
  endif()
endfunction()

# pellorin_test(NAME SOURCES files... [DEPENDS targets...] [DATABASES])
#
# A GoogleTest executable registered with CTest, one CTest entry per test case. Tests find the
# project's shared material (test databases, benchmarks) through PELLORIN_SOURCE_DIR. DATABASES
# marks tests that use the shared test servers: they take turns (they share scratch table names)
# while the other tests run in parallel.
function(pellorin_test name)
  cmake_parse_arguments(ARG "DATABASES" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PELLORIN_WARNINGS})
  target_compile_definitions(${name} PRIVATE PELLORIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  if(ARG_DATABASES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration RESOURCE_LOCK test_servers)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
