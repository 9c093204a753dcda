// Where the collectors put the facts they find. Setting a name again
// replaces its value and keeps its place.
#pragma once

#include <string_view>

namespace qorv::sysinfo {

class FactSink {
 public:
  virtual ~FactSink() = default;
  // Values are 8-bit text in the program's code page (UTF-8 on Linux).
  virtual void Set(std::string_view name, std::string_view value) = 0;
};

}  // namespace qorv::sysinfo
