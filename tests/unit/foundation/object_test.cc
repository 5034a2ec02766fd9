/*
 * Checks three things about the object base types. Deleting a derived object through a CHBTObject
 * pointer runs the derived destructor. Placement new builds the object in the caller's buffer. An
 * exception object thrown by pointer is caught as its base and freed by the catcher. Each test
 * shares the g_destroyed counter, so it zeroes the counter before the step it measures.
 */
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "HBT.h"
#include "HBTException.h"

namespace {

int g_destroyed = 0;

class Counted : public hbt::CHBTObject {
 public:
  ~Counted() override { ++g_destroyed; }
  int m_nValue = 7;
};

class SpecialException : public hbt::CExceptionObject {
 public:
  explicit SpecialException(hbt::IDENTIFIER id) : CExceptionObject(id) {}
  ~SpecialException() override { ++g_destroyed; }
};

TEST(HBTObjectTest, DeleteThroughBasePointerRunsDerivedDestructor) {
  g_destroyed = 0;
  hbt::CHBTObject* object = new Counted;
  delete object;
  EXPECT_EQ(g_destroyed, 1);
}

TEST(HBTObjectTest, PlacementNewUsesTheGivenPlace) {
  alignas(Counted) unsigned char place[sizeof(Counted)];
  Counted* object = new (place) Counted;
  EXPECT_EQ(static_cast<void*>(object), static_cast<void*>(place));
  EXPECT_EQ(object->m_nValue, 7);
  g_destroyed = 0;
  object->~Counted();
  EXPECT_EQ(g_destroyed, 1);
}

TEST(HBTExceptionTest, ThrownAsPointerCaughtAsBaseAndOwned) {
  g_destroyed = 0;
  try {
    throw new SpecialException(hbt::IDENTIFIER(0x01000002UL));
  } catch (hbt::CExceptionObject* caught) {
    // The catcher owns the thrown pointer. unique_ptr deletes it at the end of the catch block,
    // and that raises g_destroyed to 1.
    std::unique_ptr<hbt::CExceptionObject> owned(caught);
    EXPECT_EQ(owned->GetIdentifier(), hbt::IDENTIFIER(0x01000002UL));
  }
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
