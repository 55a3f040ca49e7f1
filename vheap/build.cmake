# Target `vheap`: the door's memory manager, in the door's form only: expanded memory, the heap,
# the swap stores, virtual blocks and screen copies. The viewer links none of it. Included by
# kit/build.cmake between the kit's base and its session.
quill_layer_root(vheap vheap)
quill_folder_sources(VHEAP_SOURCES vheap)
add_library(vheap STATIC ${VHEAP_SOURCES})
quill_layer_includes(vheap vheap)
# The record files and BIOS helpers of the kit's base; the kit's door form in turn links vheap.
target_link_libraries(vheap PUBLIC kit_base_door)

quill_folder_tests(VHEAP_TESTS vheap)
quill_unit_tests(vheap_test SOURCES ${VHEAP_TESTS} LIBS vheap)

quill_fuzzer(vheap heap LIBS vheap)
