#include "automation/type_registry.h"

#include <mutex>
#include <vector>

namespace qorv {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<CTypeInfo*> infos;  // in the order of registration
};

Registry& TheRegistry() {
  // Never destroyed: objects released at exit may still dispatch.
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

CTypeInfo& RegisterInterface(REFIID iid, const char16_t* name, const InterfaceTable& table) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (CTypeInfo* info : registry.infos)
    if (info->InterfaceId() == iid) return *info;
  registry.infos.push_back(new CTypeInfo(iid, name, table.members, table.count, table.dispatcher));
  return *registry.infos.back();
}

}  // namespace qorv
