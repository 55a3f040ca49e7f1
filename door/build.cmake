# The door program, and the book code it shares with the viewer: books_door and books_viewer
# (on kit_session_door and kit_session_viewer), door_app and quillery. Include root: door/.
quill_layer_root(door door)

# Book code both programs carry, built once against each form of the kit; the reader keeps
# its place in the door's reading-place file, or in the viewer's bookmark file.
set(BOOKS_SHARED_NAMES book_table.cpp book_file.cpp line_decoding.cpp banner.cpp reader.cpp
  file_places.cpp)
# The directories the package installs the books and display files in, looked in after the
# program's own (CMakeLists.txt, QUILL_FHS).
if(QUILL_FHS)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/door/file_places.cpp PROPERTIES
    COMPILE_DEFINITIONS "QUILL_BOOK_DIR=\"${QUILL_BOOK_DIR}\";QUILL_DISPLAY_DIR=\"${QUILL_DISPLAY_DIR}\"")
endif()
set(BOOKS_DOOR_NAMES reading_place.cpp)
set(BOOKS_VIEWER_NAMES bookmark.cpp)
foreach(form SHARED DOOR VIEWER)
  set(BOOKS_${form}_SOURCES)
  foreach(name ${BOOKS_${form}_NAMES})
    list(APPEND BOOKS_${form}_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/door/${name})
  endforeach()
endforeach()

add_library(books_door STATIC ${BOOKS_SHARED_SOURCES} ${BOOKS_DOOR_SOURCES})
quill_layer_includes(books_door door)
target_link_libraries(books_door PUBLIC kit_session_door)

add_library(books_viewer STATIC ${BOOKS_SHARED_SOURCES} ${BOOKS_VIEWER_SOURCES})
quill_layer_includes(books_viewer door)
target_link_libraries(books_viewer PUBLIC kit_session_viewer)

# Everything else in door/ belongs to the door alone; main.cpp is the program's entry.
quill_folder_sources(DOOR_APP_SOURCES door)
foreach(name ${BOOKS_SHARED_NAMES} ${BOOKS_DOOR_NAMES} ${BOOKS_VIEWER_NAMES} main.cpp)
  list(FILTER DOOR_APP_SOURCES EXCLUDE REGEX "/${name}$")
endforeach()
if(DOOR_APP_SOURCES)
  add_library(door_app STATIC ${DOOR_APP_SOURCES})
  target_link_libraries(door_app PUBLIC books_door)
else()
  add_library(door_app INTERFACE)
  target_link_libraries(door_app INTERFACE books_door)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/door/main.cpp)
  add_executable(quillery door/main.cpp)
  target_link_libraries(quillery PRIVATE door_app)
  quill_program(quillery)
endif()

# Tests named *_viewer_test.cpp test the viewer's form of the book code.
quill_folder_tests(DOOR_TESTS door)
set(DOOR_VIEWER_TESTS ${DOOR_TESTS})
list(FILTER DOOR_TESTS EXCLUDE REGEX "_viewer_test\\.cpp$")
list(FILTER DOOR_VIEWER_TESTS INCLUDE REGEX "_viewer_test\\.cpp$")
quill_unit_tests(door_test SOURCES ${DOOR_TESTS} LIBS door_app)
quill_unit_tests(door_viewer_test SOURCES ${DOOR_VIEWER_TESTS} LIBS books_viewer)

quill_fuzzer(door line_decoding LIBS books_door)
quill_fuzzer(door book_file LIBS books_door)
quill_fuzzer(door reading_place LIBS books_door)
quill_fuzzer(door bookmark LIBS books_viewer)

# The sample display files go beside the programs, where the door looks for them.
file(GLOB DOOR_DISPLAY_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/qly*")
add_custom_target(display_files ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DOOR_DISPLAY_FILES} ${CMAKE_BINARY_DIR}
  COMMENT "Copying the display files beside the programs"
  VERBATIM)
