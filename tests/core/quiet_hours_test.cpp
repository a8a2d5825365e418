/*
 * Checks quiet-hours text by parsing it and writing the windows back as text, then looks up single
 * minutes of the day in a parsed list, including a window that runs past midnight.
 */
#include "core/quiet_hours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pingard {
namespace {

// Joins the windows with commas in list order, so one string comparison checks their count, order
// and bounds; an empty list gives "".
std::string Windows(const std::vector<QuietWindow>& windows) {
  std::string text;
  for (const QuietWindow& window : windows) {
    if (!text.empty()) text += ",";
    text += MinuteOfDayText(window.Begin) + "-" + MinuteOfDayText(window.End);
  }
  return text;
}

TEST(QuietHours, ReadsWindowsAndRefusesMalformedText) {
  struct Case {
    const char* Text;
    const char* Windows;  // nullptr: refused
  };
  // Blank text is accepted as no windows, which differs from a refusal. 24:00 may only end a
  // window and is written back as 00:00; an hour may have one digit, a minute needs two.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"22:00-06:30,12:00-12:15", "22:00-06:30,12:00-12:15"},
      {" 7:05 - 8:00 , 23:00-24:00 ", "07:05-08:00,23:00-00:00"},
      {"22:00", nullptr},
      {"22:00-", nullptr},
      {"22:00-06:30,", nullptr},
      {"25:00-06:00", nullptr},
      {"22:60-06:00", nullptr},
      {"24:00-06:00", nullptr},
      {"10:00-10:00", nullptr},
      {"2200-0630", nullptr},
      {"22:0-06:30", nullptr},
      {"-1:00-06:30", nullptr},
      {"22:00-06:30x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto windows = ParseQuietHours(c.Text);
    if (c.Windows == nullptr) {
      EXPECT_FALSE(windows.has_value());
    } else {
      // Stops the test here, since the next line dereferences the optional.
      ASSERT_TRUE(windows.has_value());
      EXPECT_EQ(Windows(*windows), c.Windows);
    }
  }
}

TEST(QuietHours, FindsTheWindowOfAMinuteAcrossMidnight) {
  const auto windows = ParseQuietHours("22:00-06:30,12:00-12:15");
  ASSERT_TRUE(windows.has_value());
  struct Case {
    const char* Time;
    int32_t Minute;
    const char* Ends;  // nullptr: outside every window
  };
  // The begin belongs to the window and the end does not: 06:29 (389) is still inside 22:00-06:30,
  // 06:30 (390) is outside.
  const Case cases[] = {
      {"21:59", 21 * 60 + 59, nullptr},
      {"22:00", 22 * 60, "06:30"},
      {"00:00", 0, "06:30"},
      {"06:29", 6 * 60 + 29, "06:30"},
      {"06:30", 6 * 60 + 30, nullptr},
      {"12:00", 12 * 60, "12:15"},
      {"12:14", 12 * 60 + 14, "12:15"},
      {"12:15", 12 * 60 + 15, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time);
    const auto window = QuietWindowAt(*windows, c.Minute);
    if (c.Ends == nullptr) {
      EXPECT_FALSE(window.has_value());
    } else {
      ASSERT_TRUE(window.has_value());
      // The two windows end at different times, so the end tells which one was found.
      EXPECT_EQ(MinuteOfDayText(window->End), c.Ends);
    }
  }
}

}  // namespace
}  // namespace pingard
