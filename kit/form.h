// The kit is built twice from the same sources: once for the door and once for the viewer.
// The viewer's differences sit beside the door's form in the same function, behind this switch.
#pragma once

#ifndef QUILL_KIT_VIEWER
#error "build the kit with QUILL_KIT_VIEWER set to 0 (door) or 1 (viewer)"
#endif

namespace kit {

inline constexpr bool kViewerForm = QUILL_KIT_VIEWER != 0;

}  // namespace kit
