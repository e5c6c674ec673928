// The listing's ratio and date text.
#include <gtest/gtest.h>

#include "dezok/archive/archive.h"
#include "writer/writer.h"

namespace {

struct RatioCase {
  int32_t part;
  int32_t whole;
  int16_t expected;
};

TEST(PercentRatio, SharesInHundredths) {
  const RatioCase cases[] = {
      {0, 0, 0},          {5, 0, 0},           // an empty whole
      {12, 10, 100},      {50, 200, 25},       // part above whole; plain share
      {10000, 10099, 99}, {10001, 10099, 100},  // above 10,000 both are divided by 100 first
      {10001, 99, 0},                          // the whole divided down to 0
      {20013, 20208, 99},
      {2000000000, 2100000000, 95},            // no overflow for large sizes
  };
  for (const RatioCase& c : cases) {
    EXPECT_EQ(PercentRatio(c.part, c.whole, 100), c.expected) << c.part << " of " << c.whole;
  }
}

struct DateCase {
  int16_t order;
  uint32_t time;
  const char* text;
};

TEST(FormatListDate, CountryOrders) {
  const uint32_t march = DosDateTime(1998, 3, 5, 14, 7, 59);
  const DateCase cases[] = {
      {0, march, "0305981407"},
      {1, march, "0503981407"},
      {2, march, "9803051407"},
      {1, DosDateTime(2000, 12, 31, 23, 59, 0), "3112002359"},
      {1, DosDateTime(2107, 1, 1, 0, 0, 0), "0101070000"},
      {1, 0, "0000800000"},
  };
  for (const DateCase& c : cases) {
    countryDateOrder = c.order;
    FormatListDate(c.time);
    EXPECT_STREQ(dateText, c.text) << c.order;
  }
  countryDateOrder = -1;
}

}  // namespace
