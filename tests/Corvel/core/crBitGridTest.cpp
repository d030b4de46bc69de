// Bit grids.
#include <gtest/gtest.h>

#include "Corvel/core/crBitGrid.h"

using namespace Corvel;

// Checks a packed bit grid through its public calls: row stride, access by world coordinates,
// bounding boxes and a negative size. The strides expected here fit width / 8 + 1, and the upper
// corner of a box is exclusive.
TEST(BitGrid, StrideAlwaysHasASpareByteAtMultiplesOfEight)
{
  EXPECT_EQ(BitGrid(8, 2, 0, 0).GetStride(), 2u);
  EXPECT_EQ(BitGrid(7, 2, 0, 0).GetStride(), 1u);
}

TEST(BitGrid, SetAndGetInWorldCoordinates)
{
  BitGrid g(Point(100, 200, 0), 12, 3, 50, 7);
  EXPECT_EQ(g.GetBit(100, 200), 0);
  EXPECT_TRUE(g.Set(109, 201));
  EXPECT_EQ(g.GetBit(Point(109, 201)), 1);
  // Column 109 - 100 = 9 is bit 1 of byte 1, in row 201 - 200 = 1.
  EXPECT_EQ(g.GetBits()[g.GetStride() * 1 + 1], 1 << 1);
  EXPECT_TRUE(g.SetBit(109, 201, 0));
  EXPECT_EQ(g.GetBit(109, 201), 0);
  EXPECT_FALSE(g.SetBit(112, 200, 1));
  EXPECT_FALSE(g.SetBit(99, 200, 1));
  // A read outside the grid gives the constructor's last argument, here 7.
  EXPECT_EQ(g.GetBit(99, 200), 7);
  EXPECT_EQ(g.GetBit(100, 203), 7);
  EXPECT_EQ(g.GetBox(), Box(Point(100, 200, 0), Point(112, 203, 50)));
  EXPECT_EQ(BitGrid(4, 4, 3, 0).GetBox(), Box(Point(0, 0, InvalidZ), Point(4, 4, InvalidZ)));
}

TEST(BitGrid, SetBitsBox)
{
  BitGrid g(12, 3, 0, 0);
  EXPECT_EQ(g.GetSetBitsBox(), Box());
  g.Set(0, 0);
  EXPECT_EQ(g.GetSetBitsBox(), Box(Point(0, 0, InvalidZ), Point(1, 1, InvalidZ)));
  BitGrid h(12, 3, 0, 0);
  h.Set(11, 2);
  EXPECT_EQ(h.GetSetBitsBox(), Box(Point(11, 2, InvalidZ), Point(12, 3, InvalidZ)));
  h.Set(3, 1);
  h.Set(9, 0);
  // Set columns span 3 to 11 and rows 0 to 2, so the upper corner is (12, 3).
  EXPECT_EQ(h.GetSetBitsBox(), Box(Point(3, 0, InvalidZ), Point(12, 3, InvalidZ)));
}

TEST(BitGrid, NegativeSizeHasNoCells)
{
  BitGrid g(-5, 3, 0, 1);
  EXPECT_FALSE(g.Set(0, 0));
  EXPECT_EQ(g.GetBit(0, 0), 1);
}
