# The door kit, built in two forms from the same sources, the door's and the viewer's, each as
# two layers:
#   kit_base_door, kit_base_viewer      kit/base (and kit/form.h): serial line, text, record
#                                       files, keyboard and BIOS helpers; link pc
#   vheap (door form only)              vheap/build.cmake: links kit_base_door
#   kit_session_door, kit_session_viewer  kit/session: link vheap (door form) and kit_base_*
quill_layer_root(kit_base kit/base kit/form.h)
quill_layer_root(kit_session kit/session)

quill_folder_sources(KIT_BASE_SOURCES kit/base)
foreach(form door viewer)
  add_library(kit_base_${form} STATIC ${KIT_BASE_SOURCES})
  quill_layer_includes(kit_base_${form} kit_base)
  target_link_libraries(kit_base_${form} PUBLIC pc)
endforeach()
target_compile_definitions(kit_base_door PUBLIC QUILL_KIT_VIEWER=0)
target_compile_definitions(kit_base_viewer PUBLIC QUILL_KIT_VIEWER=1)

quill_folder_tests(KIT_BASE_TESTS kit/base)
quill_unit_tests(kit_base_test SOURCES ${KIT_BASE_TESTS} LIBS kit_base_door)

# The door's memory manager sits between the kit's base and its session.
include(vheap/build.cmake)

quill_folder_sources(KIT_SESSION_SOURCES kit/session)
# Sources the viewer's form leaves out: it has no door information file, display files,
# screen-reader question or log.
set(KIT_DOOR_ONLY_NAMES door_info.cpp display_files.cpp blind_question.cpp)
set(KIT_SESSION_VIEWER_SOURCES ${KIT_SESSION_SOURCES})
foreach(name ${KIT_DOOR_ONLY_NAMES})
  list(FILTER KIT_SESSION_VIEWER_SOURCES EXCLUDE REGEX "/${name}$")
endforeach()

add_library(kit_session_door STATIC ${KIT_SESSION_SOURCES})
quill_layer_includes(kit_session_door kit_session)
target_link_libraries(kit_session_door PUBLIC vheap kit_base_door)

add_library(kit_session_viewer STATIC ${KIT_SESSION_VIEWER_SOURCES})
quill_layer_includes(kit_session_viewer kit_session)
target_link_libraries(kit_session_viewer PUBLIC kit_base_viewer)

# Tests named *_viewer_test.cpp test the viewer's form of the kit.
quill_folder_tests(KIT_SESSION_TESTS kit/session)
set(KIT_SESSION_VIEWER_TESTS ${KIT_SESSION_TESTS})
list(FILTER KIT_SESSION_TESTS EXCLUDE REGEX "_viewer_test\\.cpp$")
list(FILTER KIT_SESSION_VIEWER_TESTS INCLUDE REGEX "_viewer_test\\.cpp$")
quill_unit_tests(kit_session_test SOURCES ${KIT_SESSION_TESTS} LIBS kit_session_door)
quill_unit_tests(kit_session_viewer_test SOURCES ${KIT_SESSION_VIEWER_TESTS}
                 LIBS kit_session_viewer)

quill_fuzzer(kit/session door_info LIBS kit_session_door)
quill_fuzzer(kit/session display_files LIBS kit_session_door)
quill_fuzzer(kit/session keys LIBS kit_session_door)
quill_fuzzer(kit/session keys_prompt LIBS kit_session_door)
