# Libraries every subsystem may link; all come from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt libexslt)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ODBC REQUIRED IMPORTED_TARGET odbc)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSSH2 REQUIRED IMPORTED_TARGET libssh2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

# norvo_add_subsystem(name [LINKS libs...]): a static library from src/**/*.cpp with include/
# public and src/ private (headers only the library itself uses live beside its sources), and one
# GoogleTest binary from tests/**/*.cpp registered with CTest; the tests see src/ and tests/ too.
# Test suites whose name contains "Threaded" are the ones the ThreadSanitizer build runs.
# Every test is registered on its own, and the whole binary once more in shuffled shards.
# OWN_TEST_MAIN: the tests bring their own main (instead of GoogleTest's).
function(norvo_add_subsystem name)
  cmake_parse_arguments(ARG "OWN_TEST_MAIN" "" "LINKS;TEST_LINKS" ${ARGN})
  file(GLOB_RECURSE lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(norvo_${name} STATIC ${lib_sources})
  target_include_directories(norvo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(norvo_${name} PUBLIC ${ARG_LINKS} Threads::Threads)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE norvo_${name} ${ARG_TEST_LINKS} GTest::gtest)
    if(NOT ARG_OWN_TEST_MAIN)
      target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name}_tests PRIVATE
      NORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NORVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    # The whole suite once more, cut into shards that each run their tests in one process in a
    # random order (label "shuffled"; GTEST_RANDOM_SEED from the environment, else a seed gtest
    # prints): a test that passes only after, or only without, another one fails here.
    foreach(shard RANGE 0 5)
      add_test(NAME ${name}_tests.shuffled.${shard} COMMAND ${name}_tests)
      set_tests_properties(${name}_tests.shuffled.${shard} PROPERTIES LABELS shuffled TIMEOUT 600
        ENVIRONMENT "GTEST_SHUFFLE=1;GTEST_TOTAL_SHARDS=6;GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()
