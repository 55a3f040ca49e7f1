# The machine: memory, interrupts, DOS, BIOS, drivers and the sysop's terminal.
quill_folder_sources(PC_SOURCES pc)
add_library(pc STATIC ${PC_SOURCES})
target_link_libraries(pc PUBLIC PkgConfig::NCURSESW PkgConfig::LIBTELNET Threads::Threads)

quill_folder_tests(PC_TESTS pc)
quill_unit_tests(pc_test SOURCES ${PC_TESTS} LIBS pc)

quill_fuzzer(pc terminal_keys LIBS pc)
quill_fuzzer(pc line_telnet LIBS pc)
quill_fuzzer(pc line_utf8 LIBS pc)
quill_fuzzer(pc console LIBS pc)
