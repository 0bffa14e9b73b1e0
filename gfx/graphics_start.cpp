/*
 * Adds the SVGA256 driver and its detection callback to the BGI, then starts graphics; a failed
 * image registration or start prints the error text and exits with code 1.
 */
#include "gfx/graphics_start.h"

#include "platform/services/bgi.h"
#include "platform/services/console.h"
#include "platform/services/runtime.h"

namespace gfx {

int16_t DetectMode = 0;

void GraphicsStartInit() { DetectMode = 0; }

int16_t DetectSvga() { return DetectMode; }

void GraphAbort(const support::Str255& message) {
  pc::WriteLine(message + ": " + pc::GraphErrorText(pc::LastGraphResult()));
  pc::ExitProgram(1);
}

void GraphicsStart() {
  pc::AddUserDriver("SVGA256", &DetectSvga);
  if (pc::RegisterDriverImage(pc::kSvga256DriverImage) < 0) GraphAbort("SVGA256 Driver");
  // Driver 0 is the BGI's request to autodetect.
  int16_t driver = 0, mode = 0;
  pc::InitGraph(driver, mode, "");
  // Kept in a variable for both uses below, as the BGI's graphresult clears the code once read.
  int16_t r = pc::LastGraphResult();
  if (r == 0) return;
  pc::WriteLine("Graphics Error #" + support::IntToText(r) + ": " + pc::GraphErrorText(r));
  pc::WriteLine("You must have a VGA to run this program");
  pc::ExitProgram(1);
}

}  // namespace gfx
