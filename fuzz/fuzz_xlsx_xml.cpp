// The workbook XML reader against Qt's XML stream reader on arbitrary bytes: what the reader
// accepts, Qt accepts too and reads the same elements, attributes and text from. (Qt lets
// through some documents XML does not allow, such as names with characters outside the
// name classes; the reader may refuse those.) Documents in other encodings than UTF-8 are read through a conversion
// before the reader sees them, so Qt is not asked about those; nor about control characters,
// which XML does not allow and Qt's reader lets through in names.
#include "core/intake/spreadsheet_importer_xml.h"
#include "fuzz_support.h"
#include "core/intake/xml_trace.h"

#include <cstdio>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray doc = fuzz::bytes(data, size);
    const qsizetype decl_end = doc.indexOf("?>");
    const QByteArray head = doc.left(decl_end < 0 ? 200 : decl_end).toLower();
    if (head.contains("encoding") && !head.contains("encoding=\"utf-8\"") && !head.contains("encoding='utf-8'"))
        return 0;
    for (const char c : doc)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return 0;
    if (doc.startsWith("\xFF\xFE") || doc.startsWith("\xFE\xFF") || (doc.size() > 1 && (doc[0] == 0 || doc[1] == 0)))
        return 0;
    const std::string ours = test::scanner_trace(doc);
    const std::string qt = test::qt_trace(doc);
    if (ours != qt && ours != "error") {
        std::fprintf(stderr, "reader: %s\nqt:     %s\n", ours.c_str(), qt.c_str());
        std::abort();
    }
    // Pieces of any size read alike.
    if (test::scanner_trace(doc, 1 + size % 7) != ours) std::abort();
    return 0;
}
