# The layers' include roots keep an include upward, or across to a room beside, from building:
# each probe here is compiled with one target's include directories alone, and must build, or
# fail to, as its name says.
function(quill_layer_probe target probe expect)
  set(name layers.${target}.${probe})
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
            "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>"
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/layers/${probe}.cpp
    COMMAND_EXPAND_LISTS)
  if(expect STREQUAL "fails")
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

quill_layer_probe(pc_core core_includes_core builds)
quill_layer_probe(pc_core core_includes_bios fails)
quill_layer_probe(pc_line line_includes_terminal fails)
