// Fails the test when the number of live automation objects at its end
// differs from the number at its start: a leaked reference keeps an object
// alive, an extra Release ends one too early.
#pragma once

#include <gtest/gtest.h>

#include "automation/auto_object.h"

namespace qorv::test {

// Checks on destruction; declare it before the objects it watches.
class ObjectCountGuard {
 public:
  ObjectCountGuard() : m_before(LiveAutomationObjects()) {}
  ~ObjectCountGuard() {
    const long after = LiveAutomationObjects();
    if (after != m_before)
      ADD_FAILURE() << "live automation objects: " << m_before << " before the test, " << after << " after it";
  }
  ObjectCountGuard(const ObjectCountGuard&) = delete;
  ObjectCountGuard& operator=(const ObjectCountGuard&) = delete;

 private:
  long m_before;
};

// A fixture whose guard outlives every member of the derived fixture, so
// objects the fixture holds are released before the count is compared.
class CountedTest : public ::testing::Test {
 private:
  ObjectCountGuard m_guard;
};

}  // namespace qorv::test
