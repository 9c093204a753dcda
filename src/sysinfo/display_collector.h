// "Screen_Width", "Screen_Height", "Screen_Color" from the registered screen
// provider, and "XPThemeActive", which is "0" when nothing says otherwise.
#pragma once

#include "sysinfo/fact_sink.h"
#include "sysinfo/system_source.h"

namespace qorv::sysinfo {

void CollectDisplayInfo(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
