#pragma once

#include <QDate>
#include <QDateTime>

namespace kestrova {

// Source of "now" for everything that stamps or schedules. Tests install their own.
class Clock {
public:
    virtual ~Clock() = default;
    // Current UTC time as microseconds since the Unix epoch.
    virtual qint64 now_usecs() const;
    // Today's date in the local time zone.
    virtual QDate today_local() const;

    QDateTime now_utc() const;
};

// A UTC instant (microseconds since the epoch) split into whole days since 1970-01-01,
// the second of that day and the microsecond of that second; correct before 1970 too.
struct UtcSplit {
    qint64 days = 0;
    int second_of_day = 0;
    int microsecond = 0;
};
UtcSplit split_utc_usecs(qint64 usecs);

// The clock in use: the system clock unless a test installed another.
const Clock& clock();

// Installs `c` (nullptr restores the system clock). The caller keeps ownership.
void set_clock(const Clock* c);

// A clock standing still at one instant, for tests and tools.
class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime& utc, QDate local_today = {}) { set(utc, local_today); }
    qint64 now_usecs() const override { return usecs_; }
    QDate today_local() const override { return today_; }
    void set(const QDateTime& utc, QDate local_today = {}) {
        usecs_ = utc.toMSecsSinceEpoch() * 1000;
        today_ = local_today.isValid() ? local_today : utc.toUTC().date();
    }
    void set_usecs(qint64 usecs) { usecs_ = usecs; }

private:
    qint64 usecs_ = 0;
    QDate today_;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& c) { set_clock(&c); }
    ~ScopedClock() { set_clock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace kestrova
