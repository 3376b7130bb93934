/*
 * Pins down how CSV text turns into records and back. Small tables fix the dialect and the UTF-8
 * errors; generated data then moves separators, quotes and multi-byte characters across the
 * reader's internal boundaries. Later tests use the plain reader as the yardstick: a splitter with
 * one reader for each part, and the raw byte records, must give the same fields, line numbers and
 * failure as one reader over the whole text. These comparisons keep the records read before an
 * exception instead of losing them.
 */
#include "core/io/csv.h"

#include "core/io/error.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using kestrova::append_csv_row;
using kestrova::CsvReader;
using kestrova::CsvRecord;
using kestrova::Error;
using ::testing::HasSubstr;

namespace {

// Takes the reader by value, so a temporary or the result of open() moves in. If next() throws,
// the records read so far are lost; read_records() below keeps them.
std::vector<CsvRecord> read_all(CsvReader reader) {
    std::vector<CsvRecord> out;
    CsvRecord r;
    while (reader.next(r)) out.push_back(r);
    return out;
}

std::vector<QStringList> fields_of(const std::vector<CsvRecord>& records) {
    std::vector<QStringList> out;
    for (const auto& r : records) out.push_back(r.fields);
    return out;
}

// GoogleTest allows just ASCII letters, digits and underscores in parameter names, and they must
// be unique within a suite, so two case names may not differ in punctuation alone. "lone cr"
// becomes lone_cr.
std::string test_name(const char* text) {
    std::string n(text);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

struct ParseCase {
    const char* name;
    QByteArray input;
    // An inner {} is a record without fields, as an empty line gives; {""} is a record with one
    // empty field, which takes a pair of quotes in the input.
    std::vector<QStringList> expected;
};

class CsvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CsvParse, GivesTheExpectedRecords) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(fields_of(read_all(CsvReader(c.input))), c.expected) << c.name;
}

// In the "empty lines" case LF, CR LF and a lone CR each end one empty record, so the CR LF must
// not count twice. The literals "\xBF" and "b" are kept apart because a hex escape takes in the
// hex digits after it, and b is one.
INSTANTIATE_TEST_SUITE_P(
    Dialect, CsvParse,
    ::testing::Values(
        ParseCase{"empty data", "", {}},
        ParseCase{"lf", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"lone cr", "a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        ParseCase{"no final line break", "a,b", {{"a", "b"}}},
        ParseCase{"trailing comma at end of data", "a,", {{"a", ""}}},
        ParseCase{"empty lines are records without fields", "a\n\n\r\n\rb\n", {{"a"}, {}, {}, {}, {"b"}}},
        ParseCase{"line of commas", ",,\n", {{"", "", ""}}},
        ParseCase{"quoted comma and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        ParseCase{"quoted line breaks kept as written", "\"a\r\nb\",\"c\nd\"\n", {{"a\r\nb", "c\nd"}}},
        ParseCase{"quoted empty field", "\"\"\n", {{""}}},
        ParseCase{"quote inside unquoted field is text", "ab\"c,d\n", {{"ab\"c", "d"}}},
        ParseCase{"text after closing quote joins the field", "\"ab\"c,d\n", {{"abc", "d"}}},
        ParseCase{"unterminated quote runs to the end", "\"abc\ndef", {{"abc\ndef"}}},
        ParseCase{"blanks are kept", " a , b \n", {{" a ", " b "}}},
        ParseCase{"bom dropped", "\xEF\xBB\xBFname\nx\n", {{"name"}, {"x"}}},
        ParseCase{"bom only at the start", "a\n\xEF\xBB\xBF" "b\n", {{"a"}, {QString::fromUtf8("\xEF\xBB\xBF" "b")}}},
        ParseCase{"utf8 text", "caf\xC3\xA9,\xF0\x9F\x98\x80\n", {{QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("\xF0\x9F\x98\x80")}}}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(CsvReader, LineNumbersCountQuotedLineBreaksOnce) {
    const auto records = read_all(CsvReader("h1,h2\r\n\"x\r\ny\",z\r\n\r\nlast\rafter\n"));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].line, 1);
    EXPECT_EQ(records[1].line, 2);  // spans lines 2-3
    EXPECT_EQ(records[2].line, 4);  // empty
    EXPECT_EQ(records[3].line, 5);
    EXPECT_EQ(records[4].line, 6);
}

struct BadUtf8Case {
    const char* name;
    QByteArray input;
    int line;
};

class CsvBadUtf8 : public ::testing::TestWithParam<BadUtf8Case> {};

TEST_P(CsvBadUtf8, FailsNamingTheLine) {
    const BadUtf8Case& c = GetParam();
    try {
        read_all(CsvReader(c.input));
        FAIL() << "no failure for " << c.name;
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        EXPECT_THAT(e.message().toStdString(), HasSubstr("line " + std::to_string(c.line))) << c.name;
    }
}

// Several cases have the right shape but encode what UTF-8 forbids: C0 AF is a slash in two bytes,
// ED A0 80 is U+D800 and F4 90 80 80 is U+110000, one past the end. The latin1 byte E9 opens a
// three-byte sequence that the line break cuts off.
INSTANTIATE_TEST_SUITE_P(
    Invalid, CsvBadUtf8,
    ::testing::Values(BadUtf8Case{"latin1 byte", "name\nok\ncaf\xE9\n", 3},
                      BadUtf8Case{"inside a quoted multi-line field", "a\n\"x\ny\nz\xFF\"\n", 4},
                      BadUtf8Case{"truncated sequence before comma", "\xC3,b\n", 1},
                      BadUtf8Case{"overlong encoding", "\xC0\xAF\n", 1},
                      BadUtf8Case{"surrogate", "ok\n\xED\xA0\x80\n", 2},
                      BadUtf8Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", 1},
                      BadUtf8Case{"truncated at end of data", "ab\xE2\x82", 1}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(CsvReader, StreamsFilesAcrossChunkBoundaries) {
    kestrova::test::TempDir dir;
    // Records long enough that quotes, CR LF pairs and multi-byte characters straddle the
    // reader's internal chunks.
    QByteArray data = "\xEF\xBB\xBFid,text\r\n";
    std::vector<QStringList> expected;
    // Written out, a row takes 1022 bytes with a one-digit number and 1025 with four digits. From
    // number 1000 on the rows thus slip by one byte against boundaries at multiples of 1024, and
    // the 3 MB of data bring different bytes to the edges.
    const QString text = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \"q\",\r\nline ") + QString(997, QLatin1Char('x'));
    for (int i = 0; i < 3000; ++i) {
        QStringList row{QString::number(i), text};
        expected.push_back(row);
        append_csv_row(data, row);
    }
    const QString path = dir.write("big.csv", data);
    {
        CsvReader reader = CsvReader::open(path);
        CsvRecord r;
        EXPECT_EQ(reader.size(), data.size());
        ASSERT_TRUE(reader.next(r));
        // The position counts the bytes of the records handed out, not what has been read ahead.
        EXPECT_EQ(reader.position(), 3 + 9);  // byte-order mark and the heading line
        while (reader.next(r)) {
        }
        EXPECT_EQ(reader.position(), data.size());
    }
    const auto records = read_all(CsvReader::open(path));
    ASSERT_EQ(records.size(), expected.size() + 1);
    EXPECT_EQ(records[0].fields, (QStringList{"id", "text"}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(records[i + 1].fields, expected[i]) << i;
        ASSERT_EQ(records[i + 1].line, qint64(2 + 2 * i));
    }
}

TEST(CsvReader, OpenFailsForMissingFileAndFolder) {
    kestrova::test::TempDir dir;
    for (const QString& path : {dir.file("missing.csv"), dir.path()}) {
        try {
            CsvReader::open(path);
            FAIL() << path.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "FileError");
            EXPECT_THAT(e.message().toStdString(), HasSubstr(path.toStdString()));
        }
    }
}

TEST(CsvReader, OverlongFieldFailsNamingItsLine) {
    CsvReader reader(QByteArray("a\nb,\"unclosed ") + QByteArray(5000, 'x') + "\nmore\n");
    reader.set_max_field_bytes(4096);
    CsvRecord r;
    ASSERT_TRUE(reader.next(r));
    try {
        reader.next(r);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "CsvError");
        EXPECT_THAT(e.message().toStdString(), HasSubstr("line 2"));
        EXPECT_THAT(e.message().toStdString(), HasSubstr("never closed"));
    }
    // A long field within the limit is read whole.
    CsvReader fine(QByteArray("\"") + QByteArray(5000, 'y') + "\"\n");
    ASSERT_TRUE(fine.next(r));
    EXPECT_EQ(r.fields.value(0).size(), 5000);
}

TEST(CsvReader, IsMovable) {
    CsvReader a(QByteArray("x\ny\n"));
    CsvRecord r;
    ASSERT_TRUE(a.next(r));
    // The move comes after one record, so the position and the data not yet read have to go along:
    // b continues with y instead of starting again at x.
    CsvReader b = std::move(a);
    ASSERT_TRUE(b.next(r));
    EXPECT_EQ(r.fields, QStringList{"y"});
    EXPECT_FALSE(b.next(r));
}

TEST(CsvWriter, QuotesMinimallyAndRoundTrips) {
    const std::vector<QStringList> rows = {
        {"plain", "with,comma", "say \"hi\"", "two\nlines", "cr\ronly", ""},
        {""},
        {},
        {QString::fromUtf8("caf\xC3\xA9"), " spaced "},
    };
    QByteArray out;
    for (const auto& r : rows) append_csv_row(out, r);
    // Quotes appear around a comma, a quote, LF or CR, but not for blanks. A single empty field is
    // written as "" because a bare line break would read back as a record without fields; the
    // empty field at the end of the first row needs none, as its comma marks it.
    EXPECT_EQ(out, QByteArray("plain,\"with,comma\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\ronly\",\r\n"
                              "\"\"\r\n"
                              "\r\n"
                              "caf\xC3\xA9, spaced \r\n"));
    EXPECT_EQ(fields_of(read_all(CsvReader(out))), rows);
}

}  // namespace

// Every field length up to 40 with the delimiter, a line break or a quote at every position,
// so the reader's block-wise scanning meets each of them at every offset of a block.
TEST(CsvReader, SpecialBytesAtEveryOffsetOfLongFields) {
    for (int length = 0; length <= 40; ++length) {
        const std::string plain(std::size_t(length), 'a');
        for (int at = 0; at <= length; ++at) {
            const std::string before = plain.substr(0, std::size_t(at));
            const std::string after = plain.substr(std::size_t(at));
            // Unquoted: a comma splits the field, a line break ends the record.
            {
                const std::string text = before + "," + after + "\n" + before + "\r\n" + after + "\rz\n";
                const auto records = read_all(CsvReader(QByteArray::fromStdString(text)));
                ASSERT_EQ(records.size(), 4u) << length << " " << at;
                EXPECT_EQ(records[0].fields, QStringList({QString::fromStdString(before), QString::fromStdString(after)}));
                // (an empty line is a record without fields)
                auto one = [](const std::string& f) { return f.empty() ? QStringList() : QStringList({QString::fromStdString(f)}); };
                EXPECT_EQ(records[1].fields, one(before));
                EXPECT_EQ(records[2].fields, one(after));
                EXPECT_EQ(records[3].line, 4);
            }
            // Quoted: line breaks of each kind and a doubled quote inside, lines counted once.
            for (const std::string inside : {"\n", "\r\n", "\r", "\"\""}) {
                const std::string text = "\"" + before + inside + after + "\",x\nnext\n";
                const auto records = read_all(CsvReader(QByteArray::fromStdString(text)));
                ASSERT_EQ(records.size(), 2u) << length << " " << at;
                const std::string expected = before + (inside == "\"\"" ? "\"" : inside) + after;
                EXPECT_EQ(records[0].fields, QStringList({QString::fromStdString(expected), QStringLiteral("x")}));
                EXPECT_EQ(records[1].line, inside == "\"\"" ? 2 : 3) << length << " " << at;
            }
            // Bytes outside ASCII anywhere in a long field are still checked as UTF-8.
            {
                const std::string text = before + "\xC3\xA9" + after + "\n" + before + "\xFF" + after + "\n";
                CsvReader reader(QByteArray::fromStdString(text));
                CsvRecord r;
                ASSERT_TRUE(reader.next(r));
                EXPECT_EQ(r.fields, QStringList({QString::fromStdString(before) + QChar(0xE9) + QString::fromStdString(after)}));
                // The valid é in the first record must pass, and the lone FF must fail just when
                // its own record is reached.
                EXPECT_THROW(reader.next(r), Error);
            }
        }
    }
}

// Short cells that repeat down a column are shared between records; whatever the mix of
// repeated and changing values, every record reads exactly what the file says.
TEST(CsvReader, RepeatedAndChangingCellsReadExactly) {
    QByteArray text;
    std::vector<QStringList> expected;
    for (int i = 0; i < 5000; ++i) {
        // The columns repeat at different rates: the first every 37 rows, the second not at all,
        // the third every 500. The last would come back after 29100 rows, the least common
        // multiple of 300 and 97, so within 5000 rows it does not repeat.
        const QStringList row = {QStringLiteral("Category %1").arg(i % 37), QStringLiteral("SKU-%1").arg(i),
                                 QString::number(i % 500), i % 3 ? QStringLiteral("x") : QString(),
                                 QStringLiteral("%1.%2").arg(i % 300).arg(i % 97)};
        append_csv_row(text, row);
        expected.push_back(row);
    }
    const auto records = read_all(CsvReader(text));
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].fields, expected[i]) << "record " << i;
    // A shared cell changed in one record leaves the others alone.
    auto copy = records;
    copy[0].fields[0] += QStringLiteral("!");
    // Record 37 is the next one with i % 37 = 0, so its cell has the same text as the one changed
    // in record 0 and may share storage with it.
    EXPECT_EQ(copy[37].fields[0], QStringLiteral("Category 0"));
}

namespace {

using kestrova::CsvPart;
using kestrova::CsvSplitter;

// What a reader gives for a whole text: the records with their lines, then the failure.
struct Reading {
    std::vector<QStringList> fields;
    std::vector<qint64> lines;
    QString failure;  // kind and message
};

// Fills the caller's object, so what was read before an exception is still there to compare.
// Called again, it appends, which joins the records of successive parts.
void read_records(CsvReader& reader, Reading& out) {
    CsvRecord r;
    while (reader.next(r)) {
        out.fields.push_back(r.fields);
        out.lines.push_back(r.line);
    }
}

Reading whole(const QString& path, qint64 max_field) {
    Reading out;
    try {
        CsvReader reader = CsvReader::open(path);
        reader.set_max_field_bytes(max_field);
        read_records(reader, out);
    } catch (const Error& e) {
        out.failure = e.kind() + QStringLiteral(": ") + e.message();
    }
    return out;
}

Reading in_parts(const QString& path, qsizetype part_bytes, qsizetype max_record, qint64 max_field,
                 int* parts = nullptr) {
    Reading out;
    try {
        CsvSplitter splitter = CsvSplitter::open(path, part_bytes, max_record);
        CsvPart part;
        while (splitter.next(part)) {
            if (parts) ++*parts;
            // Each part gets a new reader, whose line numbers have to go on from the parts before
            // instead of starting at 1. The field limit is set again for each.
            CsvReader reader = splitter.reader(part);
            reader.set_max_field_bytes(max_field);
            read_records(reader, out);
        }
    } catch (const Error& e) {
        out.failure = e.kind() + QStringLiteral(": ") + e.message();
    }
    return out;
}

}  // namespace

// Parts cut at any size give the records, line numbers and failures of one reader of the
// whole file: quoted line breaks of every kind, doubled quotes, quotes inside unquoted text,
// text after a closing quote, empty lines, CR-only lines, a byte-order mark (and the same
// bytes later, which are text), bad UTF-8 in a later part, a quote never closed.
TEST(CsvSplitter, PartsReadLikeTheWholeFile) {
    const char* const texts[] = {
        "",
        "a,b\r\n1,2\r\n",
        "a,b\n1,2",
        "a,b\r1,2\r\r3,4\r",
        "\xEF\xBB\xBF\"h\",x\r\n\xEF\xBB\xBF\"v\",y\r\n",
        "n,t\r\n\"line\r\nbreak\",1\r\n\"cr\ronly\",2\n\"lf\nonly\",3\r\n\"\"\"quoted\"\"\",4\r\n",
        "n,t\r\nab\"c,d\"e\r\n\"closed\"after,x\r\n\"q\"\"\",\"\"\r\n,,,\r\n\r\n\n\r\nlast",
        "n\r\n\"caf\xC3\xA9\r\n\xF0\x9F\x98\x80\",1\r\nok\r\nbad \xFF byte\r\nafter\r\n",
        "n,t\r\n1,2\r\n\"never closed,3\r\n4,5\r\n6,7\r\n",
        "n\r\n\"long quoted field that is never closed and runs to the end of the data, line\r\nand more\r\n",
    };
    for (const char* text : texts) {
        kestrova::test::TempDir dir;
        const QString path = dir.write(QStringLiteral("t.csv"), QByteArray(text));
        // The limit of 40 bytes lets the ninth text end in an unclosed field of 26 bytes that runs
        // to the end of the data, while the quoted field of the last text goes past it and fails.
        // Failures are thus compared as well as records.
        const Reading expected = whole(path, 40);
        // A size of one byte is less than a record such as a,b needs, so the cut has to wait for
        // the end of the record.
        for (const qsizetype part_bytes : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(64), qsizetype(1) << 20}) {
            for (const qsizetype max_record : {qsizetype(30), qsizetype(1) << 20}) {
                SCOPED_TRACE(testing::Message() << "text " << test_name(text) << ", parts of " << part_bytes
                                                << ", records up to " << max_record);
                const Reading got = in_parts(path, part_bytes, max_record, 40);
                EXPECT_EQ(got.fields, expected.fields);
                EXPECT_EQ(got.lines, expected.lines);
                EXPECT_EQ(got.failure, expected.failure);
            }
        }
    }
}

// Line breaks, quotes and the second byte of a CR LF on the edges of the splitter's reads.
TEST(CsvSplitter, RecordsAcrossReadBoundaries) {
    for (const int shift : {0, 1, 2, 3}) {
        QByteArray csv = "name,qty\r\n";
        int i = 0;
        while (csv.size() < (3 << 20)) {
            csv += i % 7 == 0 ? "\"multi\r\nline, " + QByteArray::number(i) + "\"" : "row " + QByteArray::number(i);
            csv += ',' + QByteArray::number(i) + (i % 5 == 0 ? "\r" : "\r\n");
            ++i;
            // Fills the file up to the 1 MiB mark plus shift. With 0 the CR LF ends just before
            // the mark, with 1 the mark falls between CR and LF, with 2 the pair begins at it, and
            // with 3 one x comes between. Rows are shorter than this window, so one of them stops
            // inside it.
            if (csv.size() > (1 << 20) - 40 && csv.size() < (1 << 20)) {
                // A CR LF ending right on the first read's edge, moved by `shift`.
                csv += QByteArray((1 << 20) - csv.size() - 2 + shift, 'x') + "\r\n";
            }
        }
        kestrova::test::TempDir dir;
        const QString path = dir.write(QStringLiteral("big.csv"), csv);
        const Reading expected = whole(path, CsvReader::DEFAULT_MAX_FIELD_BYTES);
        int parts = 0;
        const Reading got = in_parts(path, 100000, CsvSplitter::DEFAULT_MAX_RECORD_BYTES,
                                     CsvReader::DEFAULT_MAX_FIELD_BYTES, &parts);
        // 3 MiB in parts of about 100000 bytes give some 30; without this check a splitter that
        // returned the file as one part would pass.
        EXPECT_GT(parts, 20);
        EXPECT_EQ(got.fields.size(), expected.fields.size());
        EXPECT_EQ(got.fields, expected.fields);
        EXPECT_EQ(got.lines, expected.lines);
        EXPECT_TRUE(got.failure.isEmpty()) << got.failure.toStdString();
    }
}

TEST(CsvSplitter, OpenFailsLikeTheReader) {
    kestrova::test::TempDir dir;
    for (const QString& path : {dir.file(QStringLiteral("missing.csv")), dir.path()}) {
        QString reader_error, splitter_error;
        try {
            CsvReader::open(path);
        } catch (const Error& e) {
            reader_error = e.kind() + QStringLiteral(": ") + e.message();
        }
        try {
            CsvSplitter::open(path, 1024);
        } catch (const Error& e) {
            splitter_error = e.kind() + QStringLiteral(": ") + e.message();
        }
        // Without this, two openings that both succeed would compare as equal empty texts.
        EXPECT_FALSE(reader_error.isEmpty());
        EXPECT_EQ(splitter_error, reader_error);
    }
}

// The byte form of a record is the text form's fields as UTF-8, with the same lines, the
// same failures (bad UTF-8, an over-long field) and the same records after them.
TEST(CsvReader, RawRecordsAreTheTextRecordsAsBytes) {
    const char* const texts[] = {
        "a,b\r\n1,2\r\n\r\n\n,,\r\n\"\"\r\nlast",
        "\xEF\xBB\xBF\"h\",x\r\n\xEF\xBB\xBF\"v\",y\r\n",
        "n,t\r\n\"line\r\nbreak\",1\r\n\"cr\ronly\",2\n\"lf\nonly\",3\r\n\"\"\"quoted\"\"\",4\r\n",
        "n,t\r\nab\"c,d\"e\r\n\"closed\"after,x\r\n\"q\"\"\",\"\"\r\n",
        "n\r\n\"caf\xC3\xA9\r\n\xF0\x9F\x98\x80\",1\r\nok\r\n\"two\r\nlines, bad \xFF byte\"\r\nafter\r\n",
        "n\r\n\"long quoted field that is never closed and runs to the end of the data, line\r\nand more\r\n",
        "\xE2\x80\xAE\xD8\xB1\xD9\x85\xD8\xB2,<b>x</b>,\x1B[31m,\xC2\x85\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(test_name(text));
        struct Both {
            std::vector<QStringList> fields;
            std::vector<qint64> lines;
            QString failure;
        } as_text, as_bytes;
        try {
            CsvReader reader{QByteArray(text)};
            reader.set_max_field_bytes(40);
            CsvRecord r;
            while (reader.next(r)) {
                as_text.fields.push_back(r.fields);
                as_text.lines.push_back(r.line);
            }
        } catch (const Error& e) {
            as_text.failure = e.kind() + e.message();
        }
        try {
            CsvReader reader{QByteArray(text)};
            reader.set_max_field_bytes(40);
            kestrova::CsvRawRecord r;
            while (reader.next(r)) {
                QStringList fields;
                // The expected flag is worked out from the fields alone. The second text shows
                // why: its byte-order mark is dropped, so the first record, h and x, must not be
                // flagged, but the second, where the same bytes are text, must.
                bool high = false;
                for (std::size_t i = 0; i < r.size(); ++i) {
                    const std::string_view f = r.field(i);
                    fields.append(QString::fromUtf8(f.data(), qsizetype(f.size())));
                    for (const char c : f) high = high || static_cast<unsigned char>(c) >= 0x80;
                }
                EXPECT_EQ(r.high, high);
                as_bytes.fields.push_back(fields);
                as_bytes.lines.push_back(r.line);
            }
        } catch (const Error& e) {
            as_bytes.failure = e.kind() + e.message();
        }
        EXPECT_EQ(as_bytes.fields, as_text.fields);
        EXPECT_EQ(as_bytes.lines, as_text.lines);
        EXPECT_EQ(as_bytes.failure, as_text.failure);
    }
}
