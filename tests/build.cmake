# Tests that run whole programs: on pseudo-terminals, behind sockets and pipes, with what they
# show read from a real terminal emulator; and tests/support/, what every test binary and
# benchmark shares: the test directory, the pty and libvterm helpers, the door's installation
# (test_support, on pc alone), the session machine with its fake FOSSIL driver and the door
# caller (headers: each test binary compiles them in its own form of the kit), and test_main.

# The main of every test binary, with its check for leaked descriptors and threads.
add_library(test_main STATIC tests/support/test_main.cpp)
target_link_libraries(test_main PUBLIC GTest::gtest test_headers)

file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp")
list(FILTER TEST_SUPPORT_SOURCES EXCLUDE REGEX "/test_main\\.cpp$")
add_library(test_support STATIC ${TEST_SUPPORT_SOURCES})
target_link_libraries(test_support PUBLIC pc PkgConfig::VTERM GTest::gtest test_headers)
# Where the programs under test are built; see tests::BinaryPath.
target_compile_definitions(test_support PUBLIC QUILL_BINARY_DIR="${CMAKE_BINARY_DIR}")

# A small program of the machine that shows what the sysop's terminal does.
add_executable(console_probe tests/console_probe.cpp)
target_link_libraries(console_probe PRIVATE pc)
# Linked as the programs are, so that the terminal tests also try the static terminal library
# with the system's terminfo and the static C library with its locales.
quill_program(console_probe)

# A small program of the door's kind that swaps a screen copy out and ends in a way of its
# choosing, for the memory manager's whole-process tests.
add_executable(heap_probe tests/heap_probe.cpp)
target_link_libraries(heap_probe PRIVATE kit_session_door)

# The pictures of the README (make screenshots), made from a visit as the tests run one.
add_executable(screenshots EXCLUDE_FROM_ALL tests/screenshots.cpp)
target_link_libraries(screenshots PRIVATE test_support)

# The programs the whole-process tests start, built before the tests: add yours here.
set(QUILL_PROCESS_TEST_PROGRAMS console_probe heap_probe quillery quillview quillpress display_files books
  man_pages web_page)

file(GLOB PROCESS_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
if(PROCESS_TEST_SOURCES)
  add_executable(process_test ${PROCESS_TEST_SOURCES})
  target_link_libraries(process_test PRIVATE test_support GTest::gmock test_main)
  # The install test stages an installation of this build with cmake --install.
  # The visit script's test runs contrib/quillery-visit from the source tree.
  target_compile_definitions(process_test PRIVATE QUILL_CMAKE_COMMAND="${CMAKE_COMMAND}"
                                                  QUILL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(program IN LISTS QUILL_PROCESS_TEST_PROGRAMS)
    if(TARGET ${program})
      add_dependencies(process_test ${program})
    endif()
  endforeach()
  gtest_discover_tests(process_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endif()

# Nodes on two hosts over one network file system: run by tools/test-hosts.sh (make test-hosts)
# with the two hosts' mounts, never by ctest or tools/run-test-binaries.sh, which have neither:
# built into BUILD/hosts/.
add_executable(hosts_test tests/hosts/hosts_test.cpp)
target_link_libraries(hosts_test PRIVATE books_door test_support test_main)
add_dependencies(hosts_test quillery quillpress display_files)
set_target_properties(hosts_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/hosts)

# The web page in headless Chromium (tests/web/).
include(tests/web/build.cmake)
