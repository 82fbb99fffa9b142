// COleDateTime: a date and time as an OLE automation DATE (days since 1899-12-30 00:00, the time
// of day as the fraction), with a status.
//
// The constructor checks the fields itself: years 100 to 9999, months 1 to 12, days within the
// month (Gregorian leap years), hours 0 to 23, minutes and seconds 0 to 59. Anything else gives
// the invalid status; the system's own conversion rolls such fields over instead.
#pragma once

#include "framework/platform.h"

#include <wtypes.h>     // DATE

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() noexcept = default;     // valid, 1899-12-30 00:00:00
    COleDateTime(int year, int month, int day, int hour, int minute, int second) noexcept;

    DateTimeStatus GetStatus() const noexcept { return m_status; }

    // The fields of a valid value; -1 while the status is not valid.
    int GetYear() const noexcept;
    int GetMonth() const noexcept;
    int GetDay() const noexcept;
    int GetHour() const noexcept;
    int GetMinute() const noexcept;
    int GetSecond() const noexcept;

    DATE m_dt = 0;                  // 0 while the status is not valid
    DateTimeStatus m_status = valid;

private:
    // Fills the six fields from m_dt; false while the status is not valid.
    bool Fields(int fields[6]) const noexcept;
    int Field(int index) const noexcept;
};
