/*
 * Converts calendar fields to and from the DATE serial, which counts whole days from 1899-12-30
 * plus a fraction of the day. The constructor accepts years 100 to 9999 with real dates and times,
 * and marks anything else invalid. Dates are turned into days since 1970-01-01 and then shifted by
 * 25569. Every getter decodes the whole value again through Fields and returns -1 for an invalid
 * object.
 */
#include "framework/datetime.h"

#include <cmath>

namespace {

constexpr long kSecondsPerDay = 86400;
// Days from 1970-01-01 back to the DATE origin, 1899-12-30.
constexpr long kUnixEpochSerial = 25569;

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValid(int year, int month, int day, int hour, int minute, int second)
{
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

// Gregorian calendar <-> days since 1970-01-01, counted in 400-year eras of 146097 days
// with each year starting on 1 March, so that the leap day ends the year.
long DaysFromCivil(int year, int month, int day)
{
    // Years are counted from 1 March, so January and February fall in the year before: February
    // 2000 counts in 1999.
    const long y = year - (month <= 2);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    // Days are counted from 1 March: March gives 0, and January gives (153 * 10 + 2) / 5 = 306.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01, y is 1969, era 4,
    // yearOfEra 369, and dayOfEra 134685 + 92 - 3 + 306 = 135080; 4 * 146097 + 135080 - 719468 =
    // 0.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long days, int& year, int& month, int& day)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = int(yearOfEra + era * 400 + (month <= 2));
}

}  // namespace

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) noexcept
{
    if (!IsValid(year, month, day, hour, minute, second)) {
        m_status = invalid;
        return;
    }
    // 2000-01-01 is 10957 days after 1970-01-01, which gives serial 36526.
    const double days = double(DaysFromCivil(year, month, day) + kUnixEpochSerial);
    // 06:00:00 is 21600 / 86400 = 0.25.
    const double time = double(hour * 3600L + minute * 60L + second) / kSecondsPerDay;
    // Before the origin the whole part counts days back and the fraction still runs forward
    // through the day: 1899-12-29 06:00 is -1.25.
    m_dt = days < 0 ? days - time : days + time;
}

bool COleDateTime::Fields(int fields[6]) const noexcept
{
    if (m_status != valid)
        return false;
    double whole = std::trunc(m_dt);
    // The magnitude of the fraction is taken because before the origin the fraction still runs
    // forward: -1.25 has whole part -1 and 0.25 of a day, which is 06:00.
    long seconds = std::lround(std::fabs(m_dt - whole) * kSecondsPerDay);
    // 23:59:59.6 rounds to 86400 seconds and becomes 00:00:00 of the next day.
    if (seconds == kSecondsPerDay) {    // rounded up to the next midnight
        seconds = 0;
        whole += 1;
    }
    CivilFromDays(long(whole) - kUnixEpochSerial, fields[0], fields[1], fields[2]);
    fields[3] = int(seconds / 3600);
    fields[4] = int(seconds / 60 % 60);
    fields[5] = int(seconds % 60);
    return true;
}

int COleDateTime::Field(int index) const noexcept
{
    int fields[6];
    // index runs from 0 for the year to 5 for the second.
    return Fields(fields) ? fields[index] : -1;
}

int COleDateTime::GetYear() const noexcept { return Field(0); }
int COleDateTime::GetMonth() const noexcept { return Field(1); }
int COleDateTime::GetDay() const noexcept { return Field(2); }
int COleDateTime::GetHour() const noexcept { return Field(3); }
int COleDateTime::GetMinute() const noexcept { return Field(4); }
int COleDateTime::GetSecond() const noexcept { return Field(5); }
