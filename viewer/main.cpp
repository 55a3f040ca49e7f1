// quillview: pages through one book on the local screen, with a bookmark.
#include "kit/session/startup.h"
#include "pc/program.h"
#include "viewer/viewer.h"

namespace {

int Body() {
  kit::KitStartup();
  return viewer::ViewerMain();
}

}  // namespace

int main(int argc, char** argv) {
  pc::RunProgram(argc, argv, Body);
}
