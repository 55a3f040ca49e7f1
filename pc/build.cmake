# The machine, in rooms, each a target of its own with its own include root, from the bottom:
#   pc_core      memory and its map, interrupts, the timer and waits, the program's start and
#                end, settings, diagnostics, random numbers, the control characters' names
#   pc_bios      BIOS data, video BIOS and memory, ROM font, keyboard and its scan codes, what
#                terminals send for its keys, console, CP437, speaker, the expanded-memory
#                driver                                                       (on pc_core)
#   pc_dos       DOS services, names and errors, the run-time's files and heap (on pc_bios: DOS
#                writes its display output through the console)
#   pc_line      the FOSSIL driver and every kind of line behind it            (on pc_bios)
#   pc_terminal  the sysop's terminal and its keys                             (on pc_bios)
#   pc           the machine as a whole (pc/machine.h): boots and resets every room
# A room sees its own headers and those of the rooms it links, so an include of a room above,
# or of one beside it, does not build. Where a lower room must reach a higher one, the higher
# registers a hook (the console's owed scrolls, the terminal behind a stdio line).
function(quill_pc_room room)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  quill_layer_root(pc_${room} pc/${room})
  quill_folder_sources(sources pc/${room})
  add_library(pc_${room} STATIC ${sources})
  quill_layer_includes(pc_${room} pc_${room})
  target_link_libraries(pc_${room} PUBLIC ${ARG_LINKS})
endfunction()

quill_pc_room(core LINKS Threads::Threads)
quill_pc_room(bios LINKS pc_core)
quill_pc_room(dos LINKS pc_bios)
quill_pc_room(line LINKS pc_bios)
quill_pc_room(terminal LINKS pc_bios)

# By name rather than by the shared libraries' paths, so that a static program links the
# archives of the same libraries; libtelnet's archive needs zlib's behind it.
target_include_directories(pc_line SYSTEM PUBLIC ${LIBTELNET_INCLUDE_DIRS})
target_compile_options(pc_line PUBLIC ${LIBTELNET_CFLAGS_OTHER})
target_link_directories(pc_line PUBLIC ${LIBTELNET_LIBRARY_DIRS})
target_link_libraries(pc_line PUBLIC ${LIBTELNET_LIBRARIES} z)
target_include_directories(pc_terminal SYSTEM PUBLIC ${NCURSESW_INCLUDE_DIRS})
target_compile_options(pc_terminal PUBLIC ${NCURSESW_CFLAGS_OTHER})
target_link_directories(pc_terminal PUBLIC ${NCURSESW_LIBRARY_DIRS})
target_link_libraries(pc_terminal PUBLIC ${NCURSESW_LIBRARIES})

quill_layer_root(pc pc/machine.h)
add_library(pc STATIC pc/machine.cpp)
quill_layer_includes(pc pc)
target_link_libraries(pc PUBLIC pc_dos pc_line pc_terminal)

# One test binary for the machine: a room's tests may boot the whole of it.
set(PC_TESTS)
foreach(room core bios dos line terminal)
  quill_folder_tests(room_tests pc/${room})
  list(APPEND PC_TESTS ${room_tests})
endforeach()
quill_unit_tests(pc_test SOURCES ${PC_TESTS} LIBS pc)

quill_fuzzer(pc/terminal terminal_keys LIBS pc_terminal)
quill_fuzzer(pc/line line_telnet LIBS pc_line)
quill_fuzzer(pc/line line_utf8 LIBS pc_line)
quill_fuzzer(pc/bios console LIBS pc)
