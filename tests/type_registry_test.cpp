// The program's interfaces reach the runtime's registry once, in their fixed
// order, however many callers (and threads) ask for it.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "objects/program_interfaces.h"

namespace qorv {
namespace {

constexpr ProgramInterface kAll[] = {ProgramInterface::kMessageManager, ProgramInterface::kBaseStream,
                                     ProgramInterface::kMessageColl, ProgramInterface::kSysInfo,
                                     ProgramInterface::kFileStream};

TEST(TypeRegistry, ProgramInterfacesAreRegisteredOnceFromAnyThread) {
  // Four threads each register the interfaces and record where each CTypeInfo lives. After they
  // join, this thread registers once more, and every recorded address must still be the one found
  // now, so no call made a second entry.
  std::vector<std::array<CTypeInfo*, std::size(kAll)>> seen(4);
  std::vector<std::thread> threads;
  for (auto& infos : seen)
    threads.emplace_back([&infos] {
      RegisterProgramInterfaces();
      for (size_t i = 0; i < std::size(kAll); ++i) infos[i] = &TypeInfoOf(kAll[i]);
    });
  for (std::thread& t : threads) t.join();
  RegisterProgramInterfaces();
  for (size_t i = 0; i < std::size(kAll); ++i) {
    for (const auto& infos : seen) EXPECT_EQ(infos[i], &TypeInfoOf(kAll[i])) << i;
  }
}

TEST(TypeRegistry, EachInterfaceHasItsOwnIdentifierAndName) {
  struct Case {
    ProgramInterface which;
    const IID* iid;
    const char16_t* name;
  };
  // Each interface must carry its own IID and name and describe at least one member.
  const Case cases[] = {
      {ProgramInterface::kMessageManager, &IID_IMessageManager, u"IMessageManager"},
      {ProgramInterface::kBaseStream, &IID_IBaseStream, u"IBaseStream"},
      {ProgramInterface::kMessageColl, &IID_IMessageColl, u"IMessageColl"},
      {ProgramInterface::kSysInfo, &IID_ISysInfo, u"ISysInfo"},
      {ProgramInterface::kFileStream, &IID_IFileStream, u"IFileStream"},
  };
  for (const Case& c : cases) {
    CTypeInfo& info = TypeInfoOf(c.which);
    EXPECT_EQ(info.InterfaceId(), *c.iid);
    EXPECT_EQ(info.InterfaceName(), c.name);
    EXPECT_GT(info.MemberCount(), 0u);
  }
}

TEST(TypeRegistry, RegisteringAnIdentifierAgainGivesTheFirstRegistration) {
  CTypeInfo& first = TypeInfoOf(ProgramInterface::kSysInfo);
  // An empty table is registered under an existing IID. The registry returns the first CTypeInfo
  // and keeps its name rather than "Other", so the second registration does not replace the first.
  const InterfaceTable other{nullptr, 0, nullptr};
  CTypeInfo& again = RegisterInterface(IID_ISysInfo, u"Other", other);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.InterfaceName(), u"ISysInfo");
}

}  // namespace
}  // namespace qorv
