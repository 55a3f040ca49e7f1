# The door kit, built in two forms from the same sources: the door's and the viewer's.
quill_folder_sources(KIT_BASE_SOURCES kit/base)
quill_folder_sources(KIT_SESSION_SOURCES kit/session)

# Sources the viewer's form leaves out: it has no door information file, display files,
# screen-reader question or log.
set(KIT_DOOR_ONLY_NAMES door_info.cpp display_files.cpp blind_question.cpp)
set(KIT_VIEWER_SOURCES ${KIT_BASE_SOURCES} ${KIT_SESSION_SOURCES})
foreach(name ${KIT_DOOR_ONLY_NAMES})
  list(FILTER KIT_VIEWER_SOURCES EXCLUDE REGEX "/${name}$")
endforeach()

add_library(kit_door STATIC ${KIT_BASE_SOURCES} ${KIT_SESSION_SOURCES})
target_compile_definitions(kit_door PUBLIC QUILL_KIT_VIEWER=0)
target_link_libraries(kit_door PUBLIC vheap pc)

add_library(kit_viewer STATIC ${KIT_VIEWER_SOURCES})
target_compile_definitions(kit_viewer PUBLIC QUILL_KIT_VIEWER=1)
target_link_libraries(kit_viewer PUBLIC pc)

quill_folder_tests(KIT_BASE_TESTS kit/base)
quill_unit_tests(kit_base_test SOURCES ${KIT_BASE_TESTS} LIBS kit_door)
# Tests named *_viewer_test.cpp test the viewer's form of the kit.
quill_folder_tests(KIT_SESSION_TESTS kit/session)
set(KIT_SESSION_VIEWER_TESTS ${KIT_SESSION_TESTS})
list(FILTER KIT_SESSION_TESTS EXCLUDE REGEX "_viewer_test\\.cpp$")
list(FILTER KIT_SESSION_VIEWER_TESTS INCLUDE REGEX "_viewer_test\\.cpp$")
quill_unit_tests(kit_session_test SOURCES ${KIT_SESSION_TESTS} LIBS kit_door)
quill_unit_tests(kit_session_viewer_test SOURCES ${KIT_SESSION_VIEWER_TESTS} LIBS kit_viewer)

quill_fuzzer(kit/session door_info LIBS kit_door)
quill_fuzzer(kit/session display_files LIBS kit_door)
quill_fuzzer(kit/session keys LIBS kit_door)
quill_fuzzer(kit/session keys_prompt LIBS kit_door)
