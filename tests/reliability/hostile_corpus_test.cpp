// Every file of tests/data/hostile/<reader>/ goes to its reader, which must give a clear
// error of the expected kind (or the correct result) without crashing, and without the
// process's peak memory passing a generous bound. The big cases (a 100 MB field, a
// million shared strings, 10 000 entries, inflation bombs) are built here at run time.

#include "core/images/image_pipeline.h"
#include "core/images/image_registry.h"
#include "core/intake/csv_importer.h"
#include "core/intake/spreadsheet_importer.h"
#include "core/io/csv.h"
#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "core/sales/sales_analytics.h"
#include "core/updates/updater.h"
#include "reliability/qstring_print.h"
#include "reliability/raw_zip.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <sys/resource.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The macro has to expand to a string literal, because it is joined to "/hostile" by literal
// concatenation at compile time. run_corpus appends a reader's folder name to it.
const QString HOSTILE = QStringLiteral(KESTROVA_TEST_DATA_DIR "/hostile");
#if defined(__SANITIZE_ADDRESS__)
// Counted in kilobytes to match peak_rss_kb(): 5 * 1024 * 1024 = 5 242 880 KB, which is 5 GB.
constexpr long PEAK_RSS_BOUND_KB = 5L * 1024 * 1024;  // shadow memory and quarantine on top
#else
// 1 GB: the largest honest case (a million shared strings, a 100 MB CSV field) stays near
// 0.5 GB; the workbook bombs are stopped long before they get there.
constexpr long PEAK_RSS_BOUND_KB = 1L * 1024 * 1024;
#endif

// The peak is a high-water mark of the whole process and never falls again. A check therefore also
// covers whatever ran earlier in the same process, and once the bound is passed every later check
// fails too: the first failure is the one to look at.
long peak_rss_kb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes; a platform with another unit would need a conversion
    // here.
    return usage.ru_maxrss;
}

// "ok..." for a result, otherwise the error kind.
using Reader = std::function<QString(const QString& path)>;

// Folds a run into one string, so that results and failures can be compared with the same table of
// expectations. The handler for Error stands before the one for std::exception so that the kind is
// reported rather than the general text. Something thrown that is neither passes through to the
// caller.
QString outcome_of(const std::function<QString()>& run) {
    try {
        return run();
    } catch (const Error& e) {
        // A blank message makes a string that equals no expected kind, so an error that tells the
        // user nothing fails the test even when its kind is right.
        if (e.message().trimmed().isEmpty()) return QStringLiteral("error without a message: ") + e.kind();
        return e.kind();
    } catch (const std::exception& e) {
        // Exceptions such as std::bad_alloc end up here. The text matches no expectation, so the
        // file is reported as failed and the loop in run_corpus still goes on to the next one.
        return QStringLiteral("unexpected exception: ") + QString::fromLocal8Bit(e.what());
    }
}

SourceProfile csv_source() {
    SourceProfile s;
    s.source_type = QStringLiteral("csv");
    return s;
}

// Feeds every file of `folder` to `reader`; every file must have an expectation and every
// expectation a file. Returns the number of files tried.
int run_corpus(const QString& folder, const std::map<QString, QString>& expected, const Reader& reader) {
    // Sorting by name gives the same order on every run, which matters because the memory peak
    // builds up from file to file.
    const QDir dir(HOSTILE + QLatin1Char('/') + folder);
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    EXPECT_FALSE(files.isEmpty()) << folder.toStdString();
    // Names are struck off this copy as their files turn up. What is left at the end are
    // expectations without a file, so a fixture that was deleted or renamed cannot drop out of the
    // test unnoticed.
    std::map<QString, QString> unused = expected;
    for (const QString& name : files) {
        const auto want = expected.find(name);
        // A file without an expectation is a failure and is not given to the reader; the remaining
        // files are still tried.
        if (want == expected.end()) {
            ADD_FAILURE() << folder.toStdString() << "/" << name.toStdString() << " has no expected outcome";
            continue;
        }
        unused.erase(name);
        const QString got = reader(dir.filePath(name));
        EXPECT_EQ(got, want->second) << folder.toStdString() << "/" << name.toStdString();
        EXPECT_LT(peak_rss_kb(), PEAK_RSS_BOUND_KB) << "after " << name.toStdString();
    }
    for (const auto& [name, _] : unused) ADD_FAILURE() << "missing fixture " << folder.toStdString() << "/" << name.toStdString();
    return int(files.size());
}

// Takes the reader by value because reading uses it up; a caller with a named reader has to move
// it in. The count covers every record, the heading included, so a heading and two rows give "ok
// 3".
QString read_all_records(CsvReader reader) {
    CsvRecord record;
    qint64 records = 0;
    while (reader.next(record)) ++records;
    return QStringLiteral("ok %1").arg(records);
}

// The three counts are new, duplicate and review items, in that order: "ok 0/0/1" means that
// nothing was thrown and a single item was put up for review.
QString inventory_outcome(const InventoryImport& r) {
    return QStringLiteral("ok %1/%2/%3").arg(r.new_items.size()).arg(r.duplicate_items.size()).arg(r.review_items.size());
}

// Answers every request with the same bytes.
class FixedResponse : public HttpClient {
public:
    explicit FixedResponse(QByteArray body) : body_(std::move(body)) {}
    // Always a success, and the final address equals the requested one, so the answer looks like a
    // download without redirects. Only the body differs between cases, and no network is used.
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse r;
        r.status = 200;
        r.body = body_;
        r.final_url = request.url;
        return r;
    }

private:
    QByteArray body_;
};

// Shared by stage_zip_outcome and the entry name in the update bomb test. The expected outcome of
// good.zip spells the number out, so a change here has to be made there and in the fixture as
// well.
constexpr const char* UPDATE_VERSION = "9.9.9";

// Stages `zip` as a verified download into a fresh folder; checks nothing lands elsewhere.
QString stage_zip_outcome(const QByteArray& zip) {
    // The staging folder lies one level below this fresh folder. An entry called "../x" that was
    // followed would land beside it, where the listing further down finds it. The staging folder
    // is not created here, so after a refusal it may be absent, and the listing must then be
    // empty.
    TempDir dir;
    const QString staging = dir.file(QStringLiteral("staging"));
    UpdateInfo info;
    info.version = QString::fromLatin1(UPDATE_VERSION);
    info.installer_url = QStringLiteral("https://updates.invalid/download/Kestrova.zip");
    // The digest is taken from the very bytes that will be served, so a checksum mismatch cannot
    // be the reason for a refusal and the outcome depends on the zip itself. It is given in upper
    // case although toHex() writes lower case.
    info.sha256 = QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()).toUpper();
    FixedResponse client(zip);
    const QString outside = QStringLiteral("/tmp/") + staged_installer_name(info.version);
    // A file of that name may already lie in /tmp for other reasons. Only one that appears during
    // the call counts against it, so the check below is skipped if it was there before.
    const bool outside_before = QFileInfo::exists(outside);
    const QString result = outcome_of([&] {
        const QString staged = stage_update(info, staging, 5000, client);
        // Both sides are made absolute before they are compared. "staged outside" equals no
        // expected outcome, so a wrong location fails in the caller's comparison.
        if (QFileInfo(staged).absolutePath() != QFileInfo(staging).absoluteFilePath()) return QStringLiteral("staged outside");
        return QStringLiteral("ok ") + QFileInfo(staged).fileName();
    });
    // Whatever happened, only the staging folder may have been written.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QFileInfo::exists(staging) ? QStringList{QStringLiteral("staging")} : QStringList{});
    if (!outside_before) {
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
    return result;
}

}  // namespace

TEST(HostileCorpus, InventoryCsv) {
    const std::map<QString, QString> expected = {
        {"invalid_utf8.csv", "UnicodeDecodeError"},
        {"overlong_utf8.csv", "UnicodeDecodeError"},
        {"surrogate_utf8.csv", "UnicodeDecodeError"},
        {"truncated_utf8_at_end.csv", "UnicodeDecodeError"},
        {"utf16_with_bom.csv", "UnicodeDecodeError"},
        {"nul_byte.csv", "ok 1/0/0"},
        {"unbalanced_quotes.csv", "ok 0/0/1"},
        {"stray_quotes.csv", "ok 2/0/0"},
        {"only_bom.csv", "ok 0/0/0"},
        {"lone_cr_lines.csv", "ok 2/0/0"},
        {"wide_heading.csv", "ok 0/0/1"},
        {"quote_run.csv", "ok 0/0/1"},
    };
    const int tried = run_corpus(QStringLiteral("csv"), expected, [](const QString& path) {
        const QString import = outcome_of([&] { return inventory_outcome(import_csv(path, csv_source(), {})); });
        // The plain reader fails (or not) exactly as the import does.
        const QString plain = outcome_of([&] { return read_all_records(CsvReader::open(path)); });
        // Only the "ok" prefix is compared, since the numbers measure different things: a heading
        // and one row are two records to the plain reader but one item to the import.
        EXPECT_EQ(plain.startsWith(QLatin1String("ok")), import.startsWith(QLatin1String("ok"))) << path.toStdString();
        if (!plain.startsWith(QLatin1String("ok"))) {
            // On failure both strings are error kinds and must be equal, for example
            // UnicodeDecodeError from both.
            EXPECT_EQ(plain, import) << path.toStdString();
        }
        return import;
    });
    // Puts the number of files into gtest's result report, where a shrinking corpus can be seen.
    RecordProperty("hostile_files", tried);
}

TEST(HostileCorpus, PosSalesCsv) {
    const std::map<QString, QString> expected = {
        {"empty.csv", "ValueError"},
        {"invalid_utf8.csv", "UnicodeDecodeError"},
        {"nul_byte.csv", "ok 1/0/0"},
        {"unbalanced_quotes.csv", "ok 1/0/0"},
        {"absurd_values.csv", "ok 0/0/5"},
    };
    run_corpus(QStringLiteral("sales"), expected, [](const QString& path) {
        return outcome_of([&] {
            // Each file gets its own empty profile. That is why the imported count must equal the
            // whole size of profile.sales, and why no file can produce duplicates of another
            // file's sales.
            AppProfile profile;
            const ImportSalesResult r = import_pos_sales_csv(path, profile);
            EXPECT_EQ(std::size_t(r.imported), profile.sales.size());
            // Imported, duplicate and skipped rows: absurd_values.csv is expected to give "ok
            // 0/0/5", five rows skipped without an exception.
            return QStringLiteral("ok %1/%2/%3").arg(r.imported).arg(r.duplicates).arg(r.skipped);
        });
    });
}

TEST(HostileCorpus, Workbooks) {
    // The expected kind shows which layer has to refuse a file: ZipError for the container,
    // XmlError for the markup, WorkbookError for what the workbook holds. The entries with "ok"
    // are damaged in ways the import has to put up with.
    const std::map<QString, QString> expected = {
        {"billion_laughs.xlsx", "XmlError"},
        {"external_entity.xlsx", "XmlError"},
        {"dtd_in_shared_strings.xlsx", "XmlError"},
        {"shared_index_out_of_range.xlsx", "ok 0/0/0"},
        {"huge_column_reference.xlsx", "WorkbookError"},
        {"deep_nesting.xlsx", "ok 0/0/1"},
        {"unclosed_elements.xlsx", "XmlError"},
        {"no_worksheet.xlsx", "WorkbookError"},
        {"not_a_zip.xlsx", "ZipError"},
        {"truncated_zip.xlsx", "ZipError"},
        {"overlapping_entries.xlsx", "ok 0/0/0"},
        {"lying_inflated_size.xlsx", "ok 0/0/0"},
        {"bad_crc.xlsx", "ZipError"},
    };
    run_corpus(QStringLiteral("xlsx"), expected, [](const QString& path) {
        return outcome_of([&] { return inventory_outcome(import_spreadsheet(path, SourceProfile{}, {})); });
    });
}

TEST(HostileCorpus, Images) {
    TempDir cache;
    // Has to be set before the first image is prepared, so that the cache is the empty folder
    // inspected at the end. The folder is declared first and so outlives this guard.
    ScopedEnv env("KESTROVA_PUBLIC_IMAGE_CACHE", QFile::encodeName(cache.path()));
    const std::map<QString, QString> expected = {
        {"pixel_bomb.png", "ImageNormalizationError"},
        {"huge_declared_size.png", "ImageNormalizationError"},
        {"zero_size.png", "ImageNormalizationError"},
        {"pixel_bomb.gif", "ImageNormalizationError"},
        {"huge_declared_size.jpg", "ImageNormalizationError"},
        {"truncated.jpg", "ImageNormalizationError"},
        {"header_only.jpg", "ImageNormalizationError"},
        {"empty.png", "ImageNormalizationError"},
        {"script.svg", "ImageNormalizationError"},
        {"text_named.png", "ImageNormalizationError"},
    };
    run_corpus(QStringLiteral("images"), expected, [](const QString& path) {
        return outcome_of([&] {
            const PreparedImage p = prepare_image(path);
            // No file in this table is expected to be accepted; the size appears only in a failure
            // message, to show what was let through.
            return QStringLiteral("ok %1x%2").arg(p.width).arg(p.height);
        });
    });
    // Rejected images write nothing into the cache.
    QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories);
    // gtest evaluates the streamed part only when the check fails, so next() is called only if
    // there is a file to name.
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

TEST(HostileCorpus, UpdateZips) {
    // Unlike the workbook import, which lets a ZipError through, staging must report every refusal
    // as UpdateError, even for a file that is no zip at all.
    const std::map<QString, QString> expected = {
        {"dotdot_name.zip", "UpdateError"},
        {"absolute_name.zip", "UpdateError"},
        {"backslash_dotdot_name.zip", "UpdateError"},
        {"folder_then_name.zip", "UpdateError"},
        {"drive_letter_name.zip", "UpdateError"},
        {"two_installers.zip", "UpdateError"},
        {"empty.zip", "UpdateError"},
        {"not_a_zip.zip", "UpdateError"},
        {"good.zip", "ok Kestrova_Public_v9.9.9_Setup.exe"},
    };
    run_corpus(QStringLiteral("updates"), expected, [](const QString& path) {
        return stage_zip_outcome(TempDir::read(path));
    });
}

TEST(HostileCorpus, UpdateManifests) {
    // "available" is followed by the length of the release notes, so long_notes.json must arrive
    // with exactly 2000. "error" stands for any non-empty error text in the result.
    const std::map<QString, QString> expected = {
        {"not_json.json", "error"},
        {"array.json", "error"},
        {"deep_nesting.json", "error"},
        {"invalid_utf8.json", "error"},
        {"http_installer.json", "error"},
        {"bad_sha.json", "error"},
        {"path_version.json", "error"},
        {"huge_version.json", "available 0"},
        {"wrong_types.json", "error"},
        {"nul_in_version.json", "error"},
        {"long_notes.json", "available 2000"},
    };
    run_corpus(QStringLiteral("manifest"), expected, [](const QString& path) {
        FixedResponse client(TempDir::read(path));
        // Not wrapped in outcome_of: a bad manifest must come back as a result with an error text.
        // An exception would leave run_corpus and fail the whole test.
        const UpdateCheckResult r = check_for_update(CURRENT_VERSION, QStringLiteral("https://updates.invalid/check"), 5000, client);
        if (r.available) {
            EXPECT_TRUE(r.info && r.info->installer_url.startsWith(QLatin1String("https://")));
            // The -1 avoids reading an empty optional when an update is announced without its
            // details, a case the line above has already marked as failed.
            return QStringLiteral("available %1").arg(r.info ? r.info->release_notes.size() : -1);
        }
        EXPECT_FALSE(r.info.has_value());
        // A result with neither an update nor an error gives "none", which no fixture expects, so
        // a bad manifest that is silently ignored fails.
        return r.error.isEmpty() ? QStringLiteral("none") : QStringLiteral("error");
    });
}

TEST(HostileCorpus, ProfileFiles) {
    const std::map<QString, QString> expected = {
        {"deep_nesting.json", "ProfileReadError"},
        {"not_an_object.json", "ProfileReadError"},
        {"invalid_utf8.json", "ProfileReadError"},
        {"truncated.json", "ProfileReadError"},
        {"wrong_types.json", "ok"},
        {"section_not_an_object.json", "ProfileReadError"},
        {"inventory_not_objects.json", "ProfileReadError"},
        {"huge_numbers.json", "ok"},
        {"lone_surrogate_escape.json", "ok"},
        {"nul_escape.json", "ok"},
        {"with_bom.json", "ok"},
        {"empty.json", "ProfileReadError"},
        {"quantity_out_of_range.json", "ok"},
    };
    run_corpus(QStringLiteral("profile"), expected, [](const QString& path) {
        // The same bytes go through the parser directly and through the import from a file, and
        // both ways must agree. The parsed profile is dropped, so "ok" says only that the file was
        // read, not what its fields became.
        const QString direct = outcome_of([&] { profile_from_json(TempDir::read(path)); return QStringLiteral("ok"); });
        const QString imported = outcome_of([&] { import_profile(path); return QStringLiteral("ok"); });
        EXPECT_EQ(direct, imported) << path.toStdString();
        return direct;
    });
}

// Whole numbers written as JSON doubles: in range they convert, out of range (2e21 came
// from fuzzing: converting it was undefined behaviour) the field keeps its default.
TEST(HostileCorpus, ProfileNumbersOutsideTheIntegerRangeKeepTheDefault) {
    // The default is 1. 2.5 is not whole and keeps it. 9223372036854775808 is 2^63, one more than
    // the largest qint64, and keeps it too, while -2^63 is exactly the smallest qint64 and must
    // convert.
    const std::vector<std::pair<const char*, qint64>> cases = {
        {"3.0", 3}, {"-4e2", -400}, {"2.5", 1}, {"2e21", 1}, {"-2e21", 1}, {"1e300", 1},
        {"9223372036854775808.0", 1}, {"-9223372036854775808.0", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [number, want] : cases) {
        // The number is pasted in without quotes, so the parser sees its exact spelling, such as
        // {"sales": [{"quantity": -4e2}]}.
        const QByteArray json = QByteArray(R"({"sales": [{"quantity": )") + number + "}]}";
        const AppProfile p = profile_from_json(json);
        // An ASSERT, because the next line indexes the first sale.
        ASSERT_EQ(p.sales.size(), 1u) << number;
        EXPECT_EQ(p.sales[0].quantity, want) << number;
    }
}

TEST(HostileCorpus, ImageRegistries) {
    // Unreadable registries must come back empty instead of throwing, since an Error would show up
    // here as its kind. wrong_shapes.json still has to yield two entries.
    const std::map<QString, QString> expected = {
        {"invalid_json.json", "0"}, {"invalid_utf8.json", "0"}, {"array.json", "0"},
        {"deep_nesting.json", "0"}, {"wrong_shapes.json", "2"},
    };
    run_corpus(QStringLiteral("registry"), expected, [](const QString& path) {
        return outcome_of([&] { return QString::number(read_image_registry(path).size()); });
    });
}

// ---- built at run time ---------------------------------------------------------------

TEST(HostileGenerated, CsvWithA100MegabyteField) {
    TempDir dir;
    // The last quote opens the big field and the one appended after the filling closes it. The
    // field is therefore well formed, and only its size can be the reason to refuse it.
    QByteArray data("name,sku\r\n\"");
    data.append(100 * 1024 * 1024, 'x');
    data.append("\",SKU-1\r\n");
    // By default the field is refused with a clear error, not read whole ...
    {
        CsvReader reader(data);
        EXPECT_EQ(outcome_of([&] { return read_all_records(std::move(reader)); }), QStringLiteral("CsvError"));
    }
    // ... and a reader allowed that much reads it exactly.
    {
        CsvReader reader(data);
        // 128 << 20 is 134 217 728 bytes, above the field's 104 857 600.
        reader.set_max_field_bytes(qint64(128) << 20);
        CsvRecord record;
        // The first record is the heading, the second the row with the big field.
        ASSERT_TRUE(reader.next(record));
        ASSERT_TRUE(reader.next(record));
        ASSERT_EQ(record.fields.size(), 2);
        EXPECT_EQ(record.fields[0].size(), 100 * 1024 * 1024);
        EXPECT_EQ(record.fields[1], QStringLiteral("SKU-1"));
        // The line end that closes the file must not produce an extra empty record.
        EXPECT_FALSE(reader.next(record));
    }
    const QString path = dir.write(QStringLiteral("big_field.csv"), data);
    // Lets go of the test's own 100 MB before the importers read the file, so that it does not add
    // to their share of the peak.
    data.clear();
    EXPECT_EQ(outcome_of([&] { return inventory_outcome(import_csv(path, csv_source(), {})); }), QStringLiteral("CsvError"));
    EXPECT_EQ(outcome_of([&] {
                  AppProfile profile;
                  import_pos_sales_csv(path, profile);
                  return QStringLiteral("ok");
              }),
              QStringLiteral("CsvError"));
    EXPECT_LT(peak_rss_kb(), PEAK_RSS_BOUND_KB);
}

TEST(HostileGenerated, WorkbookWithAMillionSharedStrings) {
    QByteArray sst = QByteArray("<sst xmlns=\"") + SPREADSHEETML_NS + "\">";
    // The longest entry, <si><t>s999999</t></si>, has 23 bytes, so a million of them fit into 24
    // 000 000 with room for the opening and closing tags. The string is not reallocated while it
    // grows.
    sst.reserve(24 * 1000000);
    for (int i = 0; i < 1000000; ++i) sst += "<si><t>s" + QByteArray::number(i) + "</t></si>";
    sst += "</sst>";
    // Cell A1 holds the heading as inline text. A2 refers to shared string 999999, which, counted
    // from zero, is the last of the million, so the whole table has to be indexed correctly to
    // find "s999999".
    const QByteArray sheet = QByteArray("<worksheet xmlns=\"") + SPREADSHEETML_NS +
                             "\"><sheetData><row><c r=\"A1\" t=\"inlineStr\"><is><t>sku</t></is></c></row>"
                             "<row><c r=\"A2\" t=\"s\"><v>999999</v></c></row></sheetData></worksheet>";
    std::vector<RawZipEntry> entries(2);
    entries[0] = bomb_entry("xl/worksheets/sheet1.xml", sheet, {}, 0, {});
    entries[1] = bomb_entry("xl/sharedStrings.xml", sst, {}, 0, {});
    TempDir dir;
    const QString path = dir.write(QStringLiteral("million.xlsx"), raw_zip(entries));
    const InventoryImport r = import_spreadsheet(path, SourceProfile{}, {});
    // The sum is checked first, so a lost or doubled row fails here, and a row that was merely
    // sent to review fails on the next line.
    ASSERT_EQ(r.review_items.size() + r.new_items.size(), 1u);
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_EQ(r.new_items[0].identity_key, QStringLiteral("s999999"));
    EXPECT_LT(peak_rss_kb(), PEAK_RSS_BOUND_KB);
}

TEST(HostileGenerated, WorkbookWithTenThousandEntries) {
    std::vector<RawZipEntry> entries;
    entries.push_back(bomb_entry("xl/worksheets/sheet1.xml",
                                 QByteArray("<worksheet xmlns=\"") + SPREADSHEETML_NS +
                                     "\"><sheetData><row><c r=\"A1\" t=\"inlineStr\"><is><t>sku</t></is></c></row>"
                                     "<row><c r=\"A2\" t=\"inlineStr\"><is><t>K-1</t></is></c></row></sheetData></worksheet>",
                                 {}, 0, {}));
    // Together with the sheet this makes 10 000 entries. Each of these holds a single byte, so the
    // case is about their number and not their size.
    for (int i = 0; i < 9999; ++i) entries.push_back(bomb_entry("xl/media/image" + QByteArray::number(i) + ".bin", "x", {}, 0, {}));
    TempDir dir;
    const QString path = dir.write(QStringLiteral("many.xlsx"), raw_zip(entries));
    const InventoryImport r = import_spreadsheet(path, SourceProfile{}, {});
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_EQ(r.new_items[0].identity_key, QStringLiteral("K-1"));
}

TEST(HostileGenerated, WorkbookInflationBombs) {
    const QByteArray head = QByteArray("<worksheet xmlns=\"") + SPREADSHEETML_NS + "\"><sheetData>";
    // Repeated 192 times this gives 192 * 16 MiB = 3072 MiB, while the test itself holds only one
    // block.
    const QByteArray block(16 * 1024 * 1024, ' ');  // white space between elements: valid all the way
    const QByteArray tail = "</sheetData></worksheet>";
    TempDir dir;
    // Honest headers: 3 GB inflated, refused from the stated size.
    const QString honest = dir.write(QStringLiteral("honest_bomb.xlsx"),
                                     raw_zip({bomb_entry("xl/worksheets/sheet1.xml", head, block, 192, tail)}));
    EXPECT_EQ(outcome_of([&] { return inventory_outcome(import_spreadsheet(honest, SourceProfile{}, {})); }),
              QStringLiteral("SizeLimitError"));
    // Lying headers (1 KB stated, 3 GB real): stopped while inflating.
    const QString lying = dir.write(QStringLiteral("lying_bomb.xlsx"),
                                    raw_zip({bomb_entry("xl/worksheets/sheet1.xml", head, block, 192, tail, 1024)}));
    const QString lying_outcome = outcome_of([&] { return inventory_outcome(import_spreadsheet(lying, SourceProfile{}, {})); });
    // Either kind will do: the run may be stopped by a size limit or because the data does not
    // match the stated size. What counts is that it is refused.
    EXPECT_TRUE(lying_outcome == QLatin1String("SizeLimitError") || lying_outcome == QLatin1String("ZipError")) << lying_outcome.toStdString();
    EXPECT_LT(peak_rss_kb(), PEAK_RSS_BOUND_KB);
}

TEST(HostileGenerated, WorkbookTextRunsWithoutMarkupAreBounded) {
    const QByteArray head = QByteArray("<worksheet xmlns=\"") + SPREADSHEETML_NS + "\"><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    TempDir dir;
    // 3 MiB of white space between elements is still a readable (empty) sheet.
    const QString fine = dir.write(QStringLiteral("spacious.xlsx"),
                                   raw_zip({bomb_entry("xl/worksheets/sheet1.xml", head, QByteArray(1024 * 1024, ' '), 3, tail)}));
    EXPECT_EQ(outcome_of([&] { return inventory_outcome(import_spreadsheet(fine, SourceProfile{}, {})); }),
              QStringLiteral("ok 0/0/0"));
    // 64 MiB of it is refused as soon as the run passes the bound, whatever the stated size.
    for (quint32 stated : {0u, 1024u}) {
        const QString run = dir.write(QStringLiteral("run.xlsx"),
                                      raw_zip({bomb_entry("xl/worksheets/sheet1.xml", head, QByteArray(1024 * 1024, ' '),
                                                          64, tail, stated)}));
        // Written out instead of using outcome_of because the message is needed too.
        // SizeLimitError is also the kind for a workbook that is too big as a whole; the words
        // "without markup" show that the bound on a single run was the one that stopped it.
        try {
            import_spreadsheet(run, SourceProfile{}, {});
            ADD_FAILURE() << "a 64 MiB run without markup was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), QStringLiteral("SizeLimitError"));
            EXPECT_TRUE(e.message().contains(QStringLiteral("without markup"))) << e.message().toStdString();
        }
    }
}

TEST(HostileGenerated, UpdateZipInflationBomb) {
    // 64 blocks make 1 GiB. In a build without the address sanitizer that alone reaches the memory
    // bound, so holding the whole payload in memory would fail the last check.
    const QByteArray block(16 * 1024 * 1024, 'M');
    // Follows the same pattern as the name expected for good.zip, so that the size and not the
    // entry's name is the reason for the refusal.
    const QByteArray name = QByteArray("Kestrova_Public_v") + UPDATE_VERSION + "_Setup.exe";
    EXPECT_EQ(stage_zip_outcome(raw_zip({bomb_entry(name, "MZ", block, 64, {})})), QStringLiteral("UpdateError"));
    // The same payload with a stated size of 4096 bytes, so the refusal cannot rest on the header
    // alone.
    EXPECT_EQ(stage_zip_outcome(raw_zip({bomb_entry(name, "MZ", block, 64, {}, 4096)})), QStringLiteral("UpdateError"));
    EXPECT_LT(peak_rss_kb(), PEAK_RSS_BOUND_KB);
}
