# Benchmarks: programs named *_bench that print their measurements; tools/run-benchmarks.sh
# runs every one of them. They are not tests and ctest does not run them. They share the
# caller's side (line reader, pseudo-terminals, percentiles), the door's installation and the
# test directory with the tests, in test_support.

# Reading a process's processor time, wake-ups and memory from /proc, for the benchmarks below.
quill_layer_root(bench bench)
add_library(bench_process_stats STATIC bench/process_stats.cpp)
quill_layer_includes(bench_process_stats bench)

# An idle prompt's processor time and wake-ups, and how soon it takes a key.
add_executable(prompt_bench bench/prompt_bench.cpp)
target_link_libraries(prompt_bench PRIVATE kit_session_door bench_process_stats test_support)

# A caller on a loopback line with the door as a whole program: a prompt's quiet, a key's echo,
# a page, peak memory and a long output, against cat.
add_executable(caller_bench bench/caller_bench.cpp)
target_link_libraries(caller_bench PRIVATE books_door bench_process_stats test_support)
add_dependencies(caller_bench quillery display_files)

# The byte path beneath a long display in one process: SendChar to a line on a local socket,
# and the console alone, against plain writes of the same bytes.
add_executable(output_bench bench/output_bench.cpp)
target_link_libraries(output_bench PRIVATE kit_session_door bench_process_stats test_support)

# The memory manager: a screen copy's round trip through expanded memory and the swap file
# against a plain copy, and a waiting node's private memory against cat's.
if(QUILL_TESTS)
  add_executable(vheap_bench bench/vheap_bench.cpp)
  target_link_libraries(vheap_bench PRIVATE vheap test_support)
  add_dependencies(vheap_bench quillery display_files)
endif()

# The door as a small node: start against bible, decoding the books against bible, one waiting
# node and a thousand, their processor time and memory.
add_executable(node_bench bench/node_bench.cpp)
target_link_libraries(node_bench PRIVATE bench_process_stats test_support)
add_dependencies(node_bench quillery quillpress display_files books)

# Callers choosing one book at once on many nodes over a big reading-place file, against plain
# reads of the file.
add_executable(reading_place_bench bench/reading_place_bench.cpp)
target_link_libraries(reading_place_bench PRIVATE books_door test_support)

# Browser tabs on the door through make serve-web's parts, in headless Chromium, against one raw
# TCP caller: node runs it, with the browser test's puppeteer-core and helpers.
if(QUILL_TESTS AND TARGET web_page)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/web_bench
    CONTENT "#!/bin/sh\n# make bench's browser benchmark, bench/web_bench.js.\nQUILL_BUILD_DIR='${CMAKE_BINARY_DIR}' QUILL_SOURCE_DIR='${CMAKE_CURRENT_SOURCE_DIR}' NODE_PATH='${CMAKE_BINARY_DIR}/web-test/node_modules' exec '${NODE}' '${CMAKE_CURRENT_SOURCE_DIR}/bench/web_bench.js' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
