# quillview: the viewer (viewer_app), built on the viewer's form of the kit and the shared book
# code (books_viewer). Include root: viewer/.
quill_layer_root(viewer viewer)
quill_folder_sources(VIEWER_SOURCES viewer)
list(FILTER VIEWER_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(viewer_app STATIC ${VIEWER_SOURCES})
quill_layer_includes(viewer_app viewer)
target_link_libraries(viewer_app PUBLIC books_viewer)

add_executable(quillview viewer/main.cpp)
target_link_libraries(quillview PRIVATE viewer_app)
quill_program(quillview)

quill_folder_tests(VIEWER_TESTS viewer)
quill_unit_tests(viewer_test SOURCES ${VIEWER_TESTS} LIBS viewer_app)
