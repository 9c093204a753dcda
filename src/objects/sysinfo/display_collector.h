// "Screen_Width", "Screen_Height", "Screen_Color" from the registered screen
// provider, and "XPThemeActive", which is "0" when nothing says otherwise.
#pragma once

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

void CollectDisplayInfo(const SystemSource& source, FactSink& sink);

// The bits a pixel of a colour depth takes in memory, which "Screen_Color"
// reports (32 for depth 24); 0 for a depth of 0 or less.
int BitsPerPixel(int depth);

}  // namespace qorv::sysinfo
