// Large profiles are read in parts and their long lists written in parts, on several
// threads. Whatever the number of threads and the size of the parts, what is read and what
// is written must be exactly what reading and writing the whole text on one thread gives,
// for every text: in the writer's layout or not, JSON or not.

#include "core/io/error.h"
#include "core/io/mapped_file.h"
#include "core/profile/profile_json.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <variant>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Never in parts: the text read whole, as small texts always are.
AppProfile read_whole(const QByteArray& json) {
    detail::ReadTuning whole;
    whole.min_text = std::numeric_limits<std::size_t>::max();
    return detail::profile_from_json(json, whole);
}

// In parts of about `part_bytes` on `threads` threads; `in_parts` tells whether it was.
AppProfile read_parts(const QByteArray& json, unsigned threads, std::size_t part_bytes, bool* in_parts = nullptr) {
    detail::ReadTuning tuning;
    tuning.threads = threads;
    tuning.part_bytes = part_bytes;
    tuning.min_text = 0;
    tuning.read_in_parts = in_parts;
    return detail::profile_from_json(json, tuning);
}

// The profile, or the message of the error that reading it threw.
using Outcome = std::variant<std::string, QString>;
template <class Read> Outcome outcome_of(const Read& read) {
    try {
        return profile_to_json(read());
    } catch (const Error& e) {
        return e.message();
    }
}

// Texts that take every path of a writer: outside ASCII, astral, combining, right-to-left,
// control characters, quotes, backslashes, markup, half a surrogate pair.
QString hard_text(int i) {
    static const QString pieces[] = {
        QStringLiteral("Mug \U0001F338"), QStringLiteral("Cafe\u0301"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
        QStringLiteral("tab\there\nnew\u0001line"), QStringLiteral("say \"hi\" \\ back"),
        QStringLiteral("<b>bold</b> & <i>"), QString(QChar(0xD83D)) + QStringLiteral("half"), QStringLiteral("plain"),
        QStringLiteral("\u00E9t\u00E9 \u4E2D\u6587"), QString()};
    return pieces[i % int(std::size(pieces))] + QString::number(i % 7);
}

AppProfile hard_profile(int items, int sales, int outcomes) {
    AppProfile p;
    p.business.business_name = hard_text(3);
    SourceProfile s;
    s.name = hard_text(4);
    s.field_mapping.set(QStringLiteral("api_token"), QStringLiteral("secret-value"));
    s.field_mapping.set(hard_text(5), hard_text(6));
    p.sources.push_back(s);
    for (int i = 0; i < items; ++i) {
        InventoryItem it;
        it.id = QStringLiteral("item_%1").arg(i);
        it.product_name = hard_text(i);
        it.original_product_name = hard_text(i + 1);
        it.identity_key = QString::number(400000000000LL + i);
        it.price = QStringLiteral("%1.%2").arg(i % 300).arg(i % 100);
        it.quantity = QString::number(i % 17);
        it.category = QStringLiteral("Category %1").arg(i % 9);
        it.source_batch_id = QStringLiteral("batch_%1").arg(i / 500);
        it.imported_at = it.updated_at = QStringLiteral("2026-01-02T03:04:05+00:00");
        it.needs_review = i % 5 == 0;
        p.inventory.push_back(it);
    }
    for (int i = 0; i < sales; ++i) {
        SaleEvent e;
        e.id = QStringLiteral("sale_%1").arg(i);
        e.product_name = hard_text(i + 2);
        e.quantity = i % 4 + 1;
        e.gross_sales = QStringLiteral("%1.00").arg(i);
        e.sold_at = e.imported_at = QStringLiteral("2026-01-15T17:29:00+00:00");
        p.sales.push_back(e);
    }
    for (int i = 0; i < outcomes; ++i) {
        OutcomeRecord o;
        o.id = QStringLiteral("outcome_%1").arg(i);
        o.operation = QStringLiteral("get_inventory");
        o.evidence = hard_text(i + 3);
        o.occurred_at = QStringLiteral("2026-01-15T17:29:00+00:00");
        p.outcomes.push_back(o);
    }
    return p;
}

// Replaces the first `count` occurrences of `from` after `start` in `text`.
void replace_some(QByteArray& text, const QByteArray& from, const QByteArray& to, int count, qsizetype start = 0) {
    for (qsizetype at = text.indexOf(from, start); at >= 0 && count > 0; at = text.indexOf(from, at + to.size()), --count)
        text.replace(at, from.size(), to);
}

TEST(ProfileParts, ReadingInPartsGivesWhatReadingWholeGives) {
    const AppProfile original = hard_profile(3000, 2500, 700);
    const std::string written = detail::profile_to_json(original, false, 1);
    QByteArray json = QByteArray::fromStdString(written);
    // Inside the records, in the layout: repeated names, unknown members, other types.
    replace_some(json, "      \"product_name\": ", "      \"product_name\": \"first\",\n      \"product_name\": ", 40);
    replace_some(json, "      \"category\": ", "      \"extra\": {\"a\": [1, {\"b\": null}]},\n      \"category\": ", 40,
                 json.indexOf("\"inventory\": [") + 2000);
    replace_some(json, "      \"quantity\": 1,", "      \"quantity\": \" 3 \",", 30);
    replace_some(json, "      \"quantity\": 2,", "      \"quantity\": 2.0,", 30);
    replace_some(json, "      \"needs_review\": false,", "      \"needs_review\": \"TRUE\",", 30);
    replace_some(json, "      \"price\": \"0.0\",", "      \"price\": 0.5,", 1);  // a number where text is expected
    replace_some(json, "      \"evidence\": ", "      \"evidence\": [\"dropped\"],\n      \"evidence\": ", 20);

    const AppProfile whole = read_whole(json);
    ASSERT_EQ(whole.inventory.size(), 3000u);
    ASSERT_EQ(whole.sales.size(), 2500u);
    ASSERT_EQ(whole.outcomes.size(), 700u);
    EXPECT_EQ(whole.inventory[0].product_name, original.inventory[0].product_name);  // the last of the name wins
    for (unsigned threads : {1u, 2u, 5u}) {
        for (std::size_t part_bytes : {std::size_t(1), std::size_t(4096), std::size_t(100000)}) {
            bool in_parts = false;
            const AppProfile parts = read_parts(json, threads, part_bytes, &in_parts);
            EXPECT_TRUE(in_parts) << threads << " threads, parts of " << part_bytes;
            EXPECT_TRUE(parts == whole) << threads << " threads, parts of " << part_bytes;
            EXPECT_EQ(profile_to_json(parts), profile_to_json(whole));
        }
    }
    // The file as the writer wrote it reads back into the same text.
    bool in_parts = false;
    EXPECT_EQ(profile_to_json(read_parts(QByteArray::fromStdString(written), 3, 2000, &in_parts)),
              profile_to_json(original));
    EXPECT_TRUE(in_parts);
}

// Texts where cutting along the lines would go wrong: they are read as the whole text is,
// with the same records or the same error.
TEST(ProfileParts, TextsThatDoNotFitAreReadWhole) {
    const QByteArray base = QByteArray::fromStdString(detail::profile_to_json(hard_profile(60, 50, 10), false, 1));
    const auto with = [&](const QByteArray& from, const QByteArray& to, int nth = 20) {
        QByteArray json = base;
        qsizetype at = -1;
        for (int i = 0; i <= nth; ++i) at = json.indexOf(from, at + 1);
        EXPECT_GE(at, 0) << from.toStdString();
        if (at >= 0) json.replace(at, from.size(), to);
        return json;
    };
    // Nesting inside a record (three levels deep) around the parser's limit.
    const auto nested = [](int levels) {
        QByteArray deep = "0";
        for (int i = 0; i < levels; ++i) deep = "[" + deep + "]";
        return deep;
    };
    const QByteArray nested_inventory =
        "{\n  \"business\": {\"id\": \"b\", \"created_at\": \"\", \"updated_at\": \"\",\n  \"inventory\": [\n"
        "    {\"product_name\": \"nested\", \"id\": \"n\", \"imported_at\": \"\", \"updated_at\": \"\"},\n"
        "    {\"id\": \"b\", \"imported_at\": \"\", \"updated_at\": \"\"}\n  ]\n  },\n"
        "  \"inventory\": []\n}";
    const struct {
        const char* what;
        QByteArray json;
    } cases[] = {
        {"half a surrogate pair", with("      \"product_name\": \"", "      \"product_name\": \"\\udc00")},
        {"a number beyond every range", with("      \"quantity\": 1,", "      \"quantity\": 1e400,")},
        {"a huge whole number", with("      \"quantity\": 1,", "      \"quantity\": 123456789012345678901234567890,")},
        {"a section given twice, both in lines",
         with("  \"sales_report\": {", "  \"inventory\": [\n    {\n      \"id\": \"again\",\n      \"imported_at\": \"\",\n      \"updated_at\": \"\"\n    }\n  ],\n  \"sales_report\": {", 0)},
        {"a section given twice, the last on one line",
         with("  \"sales_report\": {", "  \"inventory\": [{\"id\": \"again\", \"imported_at\": \"\", \"updated_at\": \"\"}],\n  \"sales_report\": {", 0)},
        {"a section given twice, the first on one line",
         with("  \"business\": {", "  \"inventory\": [{\"id\": \"first\", \"imported_at\": \"\", \"updated_at\": \"\"}],\n  \"business\": {", 0)},
        {"a list of that name deeper down", nested_inventory},
        {"an entry that is no record", with("    },\n    {\n", "    },\n    7,\n    {\n")},
        {"a missing comma", with("\",\n      \"price\"", "\"\n      \"price\"")},
        {"a stray bracket between entries", with("    },\n    {\n", "    }],\n    {\n")},
        {"a line break inside a text", with("      \"category\": \"", "      \"category\": \"\n  ]\n")},
        {"nesting 1023 levels deep", with("      \"category\": ", "      \"deep\": " + nested(1020) + ",\n      \"category\": ")},
        {"nesting 1024 levels deep", with("      \"category\": ", "      \"deep\": " + nested(1021) + ",\n      \"category\": ")},
        {"nesting 1025 levels deep", with("      \"category\": ", "      \"deep\": " + nested(1022) + ",\n      \"category\": ")},
        {"a byte-order mark", "\xEF\xBB\xBF" + base},
        {"other line breaks", QByteArray(base).replace("\n", "\r\n")},
        {"invalid UTF-8 in a record", with("      \"category\": \"", "      \"category\": \"\xC3(")},
        {"text after the end", base + "\n  \"x\": [\n    {}\n  ]\n"},
        {"a broken list of another name",
         with("  \"sales_report\": {", "  \"later\": [\n    {\n      \"a\": 1\n    },\n    {\n      \"b\": 2,\n    }\n  ],\n  \"sales_report\": {", 0)},
        {"a list of another name",
         with("  \"sales_report\": {", "  \"later\": [\n    {\n      \"a\": 1\n    },\n    {\n      \"b\": 2\n    }\n  ],\n  \"sales_report\": {", 0)},
        {"an element line that is no element",
         with("      \"category\": ", "      \"extra\": [\n    {\n      \"x\": 1\n    }\n      ],\n      \"category\": ")},
    };
    int refused = 0;
    for (const auto& c : cases) {
        const Outcome whole = outcome_of([&] { return read_whole(c.json); });
        refused += whole.index() == 1;
        for (unsigned threads : {1u, 3u}) {
            const Outcome parts = outcome_of([&] { return read_parts(c.json, threads, 300); });
            EXPECT_EQ(parts, whole) << c.what << ", " << threads << " threads";
        }
    }
    EXPECT_GE(refused, 6);  // the texts that are no JSON, no profile or too deep
}

// The mapped file's pages can vanish under any step that reads it, on any thread: the
// reading then gives nothing, and the caller reads the file again.
TEST(ProfileParts, ATextGoneUnderAnyStepGivesNothing) {
    const std::string text = detail::profile_to_json(hard_profile(9000, 9000, 100), false, 1);
    ASSERT_GT(text.size(), detail::ReadTuning().min_text);
    std::string padded = text + std::string(std::size_t(JSON_READ_PADDING), ' ');
    const std::string_view view(padded.data(), text.size());
    std::atomic<int> steps{0};
    const auto all = profile_from_padded_json(view, [&](const std::function<void()>& step) {
        ++steps;
        step();
        return true;
    });
    ASSERT_TRUE(all);
    EXPECT_EQ(profile_to_json(*all), text);
    ASSERT_GT(steps.load(), 3);  // read in parts: one step per part and more
    for (int gone_at = 1; gone_at <= steps.load(); ++gone_at) {
        std::atomic<int> seen{0};
        const auto p = profile_from_padded_json(view, [&](const std::function<void()>& step) {
            if (++seen >= gone_at) return false;
            step();
            return true;
        });
        EXPECT_FALSE(p) << "gone at step " << gone_at;
    }
}

TEST(ProfileParts, AFileCutShortUnderTheReadingIsNoCrash) {
    TempDir dir;
    const std::string text = detail::profile_to_json(hard_profile(9000, 9000, 100), false, 1);
    const QString path = dir.write(QStringLiteral("profile.json"), QByteArray::fromStdString(text));
    auto mapped = MappedFile::open(path, std::size_t(JSON_READ_PADDING));
    if (!mapped) GTEST_SKIP() << "no mapping for this size";
    ASSERT_TRUE(QFile::resize(path, 1000));
    const auto p = profile_from_padded_json(
        mapped->bytes(), [&](const std::function<void()>& step) { return mapped->read_guarded(step); });
    EXPECT_FALSE(p);
}

TEST(ProfileParts, WritingInPartsGivesTheSameText) {
    const AppProfile p = hard_profile(5000, 3000, 2100);
    for (bool redact : {false, true}) {
        const std::string one = detail::profile_to_json(p, redact, 1);
        EXPECT_EQ(one.find("secret-value") == std::string::npos, redact);
        for (unsigned threads : {2u, 3u, 8u}) EXPECT_EQ(detail::profile_to_json(p, redact, threads), one) << threads;
        std::string streamed;
        std::vector<std::size_t> pieces;
        write_profile_json(
            p,
            [&](std::string_view piece) {
                streamed += piece;
                pieces.push_back(piece.size());
            },
            redact);
        EXPECT_EQ(streamed, one);
        ASSERT_GT(pieces.size(), 2u);
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) ASSERT_EQ(pieces[i], PROFILE_WRITE_PIECE) << i;
        EXPECT_LE(pieces.back(), PROFILE_WRITE_PIECE);
    }
}

}  // namespace
