# The book code the door, the viewer and quillpress share (book table, book files, line
# decoding, the reader, the banner, reading places and the viewer's bookmark), built once against
# each form of the kit: books_door on kit_session_door, books_viewer on kit_session_viewer. The
# reader keeps its place in the door's reading-place file, or in the viewer's bookmark file; a
# program links only what it calls. Include root: books/.
quill_layer_root(books books)
quill_folder_sources(BOOKS_SOURCES books)
# The directories the package installs the books and display files in, looked in after the
# program's own (CMakeLists.txt, QUILL_FHS).
if(QUILL_FHS)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/books/file_places.cpp PROPERTIES
    COMPILE_DEFINITIONS "QUILL_BOOK_DIR=\"${QUILL_BOOK_DIR}\";QUILL_DISPLAY_DIR=\"${QUILL_DISPLAY_DIR}\"")
endif()
foreach(form door viewer)
  add_library(books_${form} STATIC ${BOOKS_SOURCES})
  quill_layer_includes(books_${form} books)
  target_link_libraries(books_${form} PUBLIC kit_session_${form})
endforeach()

# Tests named *_viewer_test.cpp test the viewer's form of the book code.
quill_folder_tests(BOOKS_TESTS books)
set(BOOKS_VIEWER_TESTS ${BOOKS_TESTS})
list(FILTER BOOKS_TESTS EXCLUDE REGEX "_viewer_test\\.cpp$")
list(FILTER BOOKS_VIEWER_TESTS INCLUDE REGEX "_viewer_test\\.cpp$")
quill_unit_tests(books_test SOURCES ${BOOKS_TESTS} LIBS books_door)
quill_unit_tests(books_viewer_test SOURCES ${BOOKS_VIEWER_TESTS} LIBS books_viewer)

quill_fuzzer(books line_decoding LIBS books_door)
quill_fuzzer(books book_file LIBS books_door)
quill_fuzzer(books reading_place LIBS books_door)
quill_fuzzer(books bookmark LIBS books_viewer)
