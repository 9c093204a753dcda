// Registers the type information of every program interface, in a fixed
// order, from this one list. It runs on first use rather than from static
// initialisers, which a static library may drop and runs in no set order.
#include <array>
#include <memory>

#include "automation/program_interfaces.h"

namespace qorv {
namespace {

struct Registration {
  ProgramInterface which;
  const IID* iid;
  const char16_t* name;
  InterfaceTable (*table)();
};

constexpr Registration kRegistrations[] = {
    {ProgramInterface::kMessageManager, &IID_IMessageManager, u"IMessageManager", MessageManagerTable},
    {ProgramInterface::kBaseStream, &IID_IBaseStream, u"IBaseStream", BaseStreamTable},
    {ProgramInterface::kMessageColl, &IID_IMessageColl, u"IMessageColl", MessageCollTable},
    {ProgramInterface::kSysInfo, &IID_ISysInfo, u"ISysInfo", SysInfoTable},
    {ProgramInterface::kFileStream, &IID_IFileStream, u"IFileStream", FileStreamTable},
};
constexpr size_t kCount = std::size(kRegistrations);

using Registry = std::array<CTypeInfo*, kCount>;

const Registry& TheRegistry() {
  // Never destroyed: objects released at exit may still dispatch.
  static const Registry* registry = [] {
    auto* r = new Registry{};
    for (const Registration& reg : kRegistrations) {
      const InterfaceTable table = reg.table();
      (*r)[size_t(reg.which)] = new CTypeInfo(*reg.iid, reg.name, table.members, table.count, table.dispatcher);
    }
    return r;
  }();
  return *registry;
}

}  // namespace

CTypeInfo& TypeInfoOf(ProgramInterface which) { return *TheRegistry()[size_t(which)]; }

}  // namespace qorv
