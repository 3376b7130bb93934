// Profile reading on arbitrary bytes: a profile that reads writes back to a file that
// reads as the same profile, and reading the text in parts (as large files are read)
// gives what reading it whole gives.
#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "fuzz_support.h"

#include <limits>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

namespace {

// Generated ids are random: blank them before comparing (the clock is fixed meanwhile).
void blank_ids(AppProfile& p) {
    p.business.id.clear();
    for (auto& r : p.sources) r.id.clear();
    for (auto& r : p.destinations) r.id.clear();
    for (auto& r : p.jobs) r.id.clear();
    for (auto& r : p.inventory) r.id.clear();
    for (auto& r : p.sales) r.id.clear();
    for (auto& r : p.outcomes) r.id.clear();
}

// The profile (ids blanked) or the error message.
std::pair<std::optional<AppProfile>, QString> read_with(const QByteArray& bytes, const detail::ReadTuning& tuning) {
    try {
        AppProfile p = detail::profile_from_json(bytes, tuning);
        blank_ids(p);
        return {std::move(p), QString()};
    } catch (const Error& e) {
        return {std::nullopt, e.message()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    {
        const FixedClock fixed(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        const ScopedClock use(fixed);
        detail::ReadTuning whole;
        whole.min_text = std::numeric_limits<std::size_t>::max();
        detail::ReadTuning parts;
        parts.min_text = 0;
        parts.part_bytes = 1 + size % 97;
        parts.threads = 2;
        if (read_with(bytes, whole) != read_with(bytes, parts)) std::abort();
    }
    AppProfile profile;
    try {
        profile = profile_from_json(bytes);
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
        return 0;
    }
    const std::string written = profile_to_json(profile);
    const AppProfile again = profile_from_json(QByteArray::fromStdString(written));
    if (!(again == profile)) std::abort();
    if (profile_to_json(again) != written) std::abort();
    return 0;
}
