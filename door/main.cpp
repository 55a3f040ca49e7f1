// quillery: the door. The bulletin board system starts it once per caller with the directory
// that holds the caller's DOOR.SYS.
#include "door/visit.h"
#include "kit/session/startup.h"
#include "pc/program.h"
#include "vheap/heap.h"

namespace {

int Body() {
  kit::KitStartup();
  vheap::vheapsetup();  // before anything else uses the heap
  return door::DoorMain();
}

}  // namespace

int main(int argc, char** argv) {
  pc::RunProgram(argc, argv, Body);
}
