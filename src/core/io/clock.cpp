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

namespace {
const Clock system_clock;
std::atomic<const Clock*> installed{nullptr};
}  // namespace

const Clock& clock() {
    const Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : system_clock;
}

void set_clock(const Clock* c) { installed.store(c, std::memory_order_release); }

}  // namespace kestrova
