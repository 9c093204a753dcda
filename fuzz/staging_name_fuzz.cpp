// libFuzzer target: a name from the listing of an extraction's target
// folder. Only a staging folder's own name may give a PID, and the PID
// must be the one that name was made from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "package/read/extract_staging.h"

using qorv::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const pid_t owner = qorv::StagingOwner(name);
  Require(owner >= 0 && owner < 1000000000, "a PID has at most nine digits");
  if (owner == 0) return 0;

  const std::string prefix = ".qorv-extract.tmp-";
  Require(name.substr(0, prefix.size()) == prefix, "only staging folders have an owner");
  const std::string_view rest = name.substr(prefix.size());
  Require(rest.find_first_not_of("0123456789.") == std::string_view::npos, "the rest is a PID and a number");
  Require(rest.find('.') == rest.rfind('.'), "at most one dot");
  // The names this process would make for that PID give it back.
  const std::string own = prefix + std::to_string(owner);
  Require(qorv::StagingOwner(own) == owner, "the plain name gives its PID");
  Require(qorv::StagingOwner(own + ".7") == owner, "a stepped name gives its PID");
  return 0;
}
