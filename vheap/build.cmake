# The door's memory manager, in the door's form only: expanded memory, the heap, the swap stores,
# virtual blocks and screen copies. The viewer links none of it.
quill_folder_sources(VHEAP_SOURCES vheap)
add_library(vheap STATIC ${VHEAP_SOURCES})
# The record files and BIOS helpers of the kit's base; the kit's door form in turn links vheap.
target_link_libraries(vheap PUBLIC kit_door pc)

quill_folder_tests(VHEAP_TESTS vheap)
quill_unit_tests(vheap_test SOURCES ${VHEAP_TESTS} LIBS vheap)

quill_fuzzer(vheap heap LIBS vheap)
