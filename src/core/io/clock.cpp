/*
 * Reads the time through one replaceable process-wide clock and splits microsecond instants into
 * day, second and microsecond.
 */
#include "core/io/clock.h"

#include <QTimeZone>

#include <atomic>
#include <chrono>

namespace kestrova {

qint64 Clock::now_usecs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QDate Clock::today_local() const { return QDate::currentDate(); }

QDateTime Clock::now_utc() const {
    return QDateTime::fromMSecsSinceEpoch(now_usecs() / 1000, Qt::UTC);
}

UtcSplit split_utc_usecs(qint64 usecs) {
    qint64 secs = usecs / 1000000;
    qint64 micro = usecs % 1000000;
    // Division truncates toward zero, so a negative remainder borrows from the larger unit: -1
    // gives day -1, second 86399, microsecond 999999.
    if (micro < 0) {
        micro += 1000000;
        secs -= 1;
    }
    qint64 days = secs / 86400;
    qint64 rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    return UtcSplit{days, int(rem), int(micro)};
}

namespace {
const Clock system_clock;
std::atomic<const Clock*> installed{nullptr};
}  // namespace

const Clock& clock() {
    // Pairs with the release store in set_clock, so a thread that sees the pointer also sees the
    // object's earlier initialisation.
    const Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : system_clock;
}

void set_clock(const Clock* c) { installed.store(c, std::memory_order_release); }

}  // namespace kestrova
