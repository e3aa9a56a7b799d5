// Builds a local BrokenDownTime for tests from its calendar fields.
#pragma once

#include "platform/file_system.h"

inline BrokenDownTime LocalTime(int year, int month, int day, int hour, int minute, int second,
                                int fraction = 0) {
  BrokenDownTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  time.fraction = fraction;
  return time;
}
