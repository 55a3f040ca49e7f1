# Target `pc`, the bottom layer: the machine (memory, interrupts, DOS, BIOS, drivers and the
# sysop's terminal). Its include root holds pc/ only; it links the C++, POSIX and the few
# system libraries alone.
quill_layer_root(pc pc)
quill_folder_sources(PC_SOURCES pc)
add_library(pc STATIC ${PC_SOURCES})
quill_layer_includes(pc pc)
# By name rather than by the shared libraries' paths, so that a static program links the
# archives of the same libraries; libtelnet's archive needs zlib's behind it.
target_include_directories(pc SYSTEM PUBLIC ${NCURSESW_INCLUDE_DIRS} ${LIBTELNET_INCLUDE_DIRS})
target_compile_options(pc PUBLIC ${NCURSESW_CFLAGS_OTHER} ${LIBTELNET_CFLAGS_OTHER})
target_link_directories(pc PUBLIC ${NCURSESW_LIBRARY_DIRS} ${LIBTELNET_LIBRARY_DIRS})
target_link_libraries(pc PUBLIC ${NCURSESW_LIBRARIES} ${LIBTELNET_LIBRARIES} z Threads::Threads)

quill_folder_tests(PC_TESTS pc)
quill_unit_tests(pc_test SOURCES ${PC_TESTS} LIBS pc)

quill_fuzzer(pc terminal_keys LIBS pc)
quill_fuzzer(pc line_telnet LIBS pc)
quill_fuzzer(pc line_utf8 LIBS pc)
quill_fuzzer(pc console LIBS pc)
