// "Module_%d": the executable images mapped into this process (the program
// and its shared libraries), one per file, in ascending order of load address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/system_source.h"

namespace qorv::sysinfo {

// Gathers image files from the lines of a /proc/<pid>/maps listing. A file
// counts when one of its mappings is executable, so mapped data files such as
// the locale archive stay out; its load address is its lowest mapping.
class MapsImageList {
 public:
  void AddLine(std::string_view line);
  // The image files, lowest load address first.
  std::vector<std::string> Files() const;

 private:
  struct Image {
    uint64_t lowest = UINT64_MAX;
    bool executable = false;
  };
  std::map<std::string, Image, std::less<>> m_images;
};

void CollectModules(const SystemSource& source, FactSink& sink);

}  // namespace qorv::sysinfo
