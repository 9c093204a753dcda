// Hands the member tables of the program's interfaces to the runtime's
// registry, in one fixed order, from this one list. It runs on first use
// rather than from static initialisers, which a static library may drop and
// which run in no set order.
#include "objects/program_interfaces.h"

#include <array>

#include "automation/type_registry.h"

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

using Registered = std::array<CTypeInfo*, std::size(kRegistrations)>;

const Registered& Register() {
  // Never destroyed, as the registry's type information is not.
  static const Registered* registered = [] {
    auto* r = new Registered{};
    for (const Registration& reg : kRegistrations)
      (*r)[size_t(reg.which)] = &RegisterInterface(*reg.iid, reg.name, reg.table());
    return r;
  }();
  return *registered;
}

}  // namespace

void RegisterProgramInterfaces() { Register(); }

CTypeInfo& TypeInfoOf(ProgramInterface which) { return *Register()[size_t(which)]; }

}  // namespace qorv
