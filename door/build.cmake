# The door program: door_app (the visit and the menus, on the door's form of the book code) and
# quillery, its entry. Include root: door/.
quill_layer_root(door door)
quill_folder_sources(DOOR_APP_SOURCES door)
list(FILTER DOOR_APP_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(door_app STATIC ${DOOR_APP_SOURCES})
quill_layer_includes(door_app door)
target_link_libraries(door_app PUBLIC books_door)

add_executable(quillery door/main.cpp)
target_link_libraries(quillery PRIVATE door_app)
quill_program(quillery)

quill_folder_tests(DOOR_TESTS door)
quill_unit_tests(door_test SOURCES ${DOOR_TESTS} LIBS door_app)

# The sample display files go beside the programs, where the door looks for them.
file(GLOB DOOR_DISPLAY_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/qly*")
add_custom_target(display_files ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DOOR_DISPLAY_FILES} ${CMAKE_BINARY_DIR}
  COMMENT "Copying the display files beside the programs"
  VERBATIM)
