// Class lookup for the object reader: the program's own table stays empty,
// and the stand-in for the system's registration creates the classes
// registered with it.
#include <gtest/gtest.h>

#include "automation/class_table.h"
#include "objects/languages/message_manager.h"
#include "support/object_count_guard.h"

namespace qorv {
namespace {

class ClassTableTest : public test::CountedTest {};

TEST_F(ClassTableTest, TheProgramsOwnTableFindsNothing) {
  // The pointer starts non-null so the check below shows that a failed lookup writes nullptr into
  // it.
  void* object = reinterpret_cast<void*>(1);
  // The program's own table holds no classes, so each lookup in it fails with CO_E_CLASSSTRING.
  EXPECT_EQ(FindClassObject(CLSID_MessageManager, IID_IClassFactory, &object), CO_E_CLASSSTRING);
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(IsRegisteredClass(CLSID_MessageManager));
  EXPECT_EQ(CreateFromClassTable(CLSID_MessageManager, nullptr, 23, IID_IUnknown, &object), CO_E_CLASSSTRING);
}

TEST_F(ClassTableTest, UnknownClassesAreNotRegistered) {
  void* object = nullptr;
  // With neither the program's table nor the system knowing the class, the result is
  // REGDB_E_CLASSNOTREG and the output stays null.
  EXPECT_EQ(CreateFromClassTableOrSystem(CLSID_MessageManager, nullptr, 23, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ClassTableTest, RegisteredClassesAreCreatedThroughTheSystemLookup) {
  int created = 0;
  // The creator counts its runs, so the count of 2 checked at the end records exactly one creation
  // beyond this first one.
  ASSERT_TRUE(RegisterCreatableClass(CLSID_MessageManager, [&created](IUnknown** object) {
    ++created;
    *object = CMessageManager::Create().Detach()->Identity();
    return S_OK;
  }));
  ComPtr<IMessageManager> manager;
  EXPECT_EQ(CreateFromClassTableOrSystem(CLSID_MessageManager, nullptr, 23, IID_IMessageManager, manager.PutVoid()),
            S_OK);
  ASSERT_TRUE(manager);
  LONG count = -1;
  EXPECT_EQ(manager->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);

  // No aggregation, and an interface the class lacks.
  ComPtr<IUnknown> outer(manager.Get());
  void* object = nullptr;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_MessageManager, 23, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &object), E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(created, 2);

  // Unregistering removes the class from the system lookup as well.
  UnregisterCreatableClass(CLSID_MessageManager);
  EXPECT_EQ(CoGetClassObject(CLSID_MessageManager, 23, nullptr, IID_IClassFactory, &object), REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace qorv
