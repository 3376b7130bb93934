// Image registry reading never fails; what it reads writes back to the same registry.
#include "core/images/image_registry.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

// There is no try block on purpose of the check: an exception from reading or writing escapes and
// counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("accepted_transformations.json"), data, size);
    const QJsonObject registry = read_image_registry(path);
    const std::string written = write_image_registry(registry);
    const QString again_path = fuzz::scratch_file(QStringLiteral("again.json"),
                                                  reinterpret_cast<const uint8_t*>(written.data()), written.size());
    // Compares parsed objects, not file bytes, so differences in spacing or key order between
    // input and rewritten file don't matter.
    if (read_image_registry(again_path) != registry) std::abort();
    return 0;
}
