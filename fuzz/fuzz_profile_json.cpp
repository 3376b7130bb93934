// Profile reading on arbitrary bytes: a profile that reads writes back to a file that
// reads as the same profile.
#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppProfile profile;
    try {
        profile = profile_from_json(fuzz::bytes(data, size));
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
