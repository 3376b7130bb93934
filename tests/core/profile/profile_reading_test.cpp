// Reading profile files written by hand, by other programs or by older versions: every valid
// JSON text is read, mistyped values are converted rather than lost, and what cannot be read
// is reported with its place in the file.

#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// The tests hand JSON text to the reader and compare single fields of the resulting profile, or
// the message of the error, with values written out by hand. Tables of cases drive the first two
// tests, while the later ones read larger texts and check them field by field. Two helpers stand
// between the tests and the reader: one turns a refusal into its message, the other reads through
// the entry for padded memory, so that both entries are held to the same expectations. The last
// test goes through the store instead, to cover loading, saving and loading again on disk.
std::string show(const QString& s) { return s.toStdString(); }

// Gives the message of the error that refusing the text throws. An accepted text is recorded as a
// failure and yields an empty message, so the caller's checks on the message fail as well and its
// loop goes on to the next case. An error of another kind fails the test too, but its message is
// still returned.
QString read_error(const QByteArray& json) {
    try {
        profile_from_json(json);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("ProfileReadError"));
        return e.message();
    }
    ADD_FAILURE() << "accepted: " << json.toStdString();
    return {};
}

// The file as a mapped file would hand it over: followed by padding the reader does not own.
AppProfile read_padded(const QByteArray& json) {
    // The copy shares its bytes with the caller's array until the append below, which detaches it
    // and leaves the caller's text unpadded.
    QByteArray padded = json;
    padded.append(QByteArray(JSON_READ_PADDING, ' '));
    // The view ends at the size of the unpadded text, so the spaces after it are readable memory
    // but no part of the JSON. Were they counted in, the size handed over would no longer be that
    // of the text.
    const auto p = profile_from_padded_json(std::string_view(padded.constData(), std::size_t(json.size())),
                                            [](const std::function<void()>& step) {
                                                step();
                                                // True tells the reader that the step ran with its
                                                // memory still there. A step that answers false
                                                // makes the whole reading give nothing, as with a
                                                // mapped file whose pages are gone.
                                                return true;
                                            });
    return *p;
}

const QString FLOWER = QStringLiteral("\U0001F338");

// Runs each text through both entries with the same check. The checks are lambdas, so a failed
// ASSERT inside one leaves only that lambda, and the remaining cases still run.
TEST(ProfileReading, AcceptsEveryValidJsonText) {
    const struct {
        const char* what;
        QByteArray json;
        std::function<void(const AppProfile&)> check;
    } cases[] = {
        {"a leading byte-order mark", QByteArray("\xEF\xBB\xBF{\"business\": {\"business_name\": \"Shop\"}}"),
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("Shop")); }},
        {"a lone high surrogate", R"({"business": {"business_name": "a\ud83db"}})",
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("a\uFFFDb")); }},
        {"a lone low surrogate", R"({"business": {"business_name": "\udc00"}})",
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("\uFFFD")); }},
        {"a high surrogate before a whole pair", R"({"business": {"business_name": "\ud83d\ud83d\ude00x"}})",
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("\uFFFD\U0001F600x")); }},
        {"a pair in the wrong order", R"({"business": {"business_name": "\ude00\ud83d"}})",
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("\uFFFD\uFFFD")); }},
        {"a lone surrogate in a member name", R"({"sources": [{"field_mapping": {"k\ud800": "v\udfff"}}]})",
         [](const AppProfile& p) {
             ASSERT_EQ(p.sources.size(), 1u);
             EXPECT_EQ(p.sources[0].field_mapping.value(QStringLiteral("k\uFFFD")), QStringLiteral("v\uFFFD"));
         }},
        {"a quantity beyond the double range",
         R"({"sales": [{"product_name": "Mug", "quantity": 1e400, "unit_price": "2"}], "outcomes": [{"operation": "op"}]})",
         [](const AppProfile& p) {
             // 1e400 is valid JSON although no double holds it. Only that one value falls back to
             // 1; the members around it, and the section after it, must still be read.
             ASSERT_EQ(p.sales.size(), 1u);
             EXPECT_EQ(p.sales[0].quantity, 1);
             EXPECT_EQ(p.sales[0].product_name, QStringLiteral("Mug"));
             EXPECT_EQ(p.sales[0].unit_price, QStringLiteral("2"));
             ASSERT_EQ(p.outcomes.size(), 1u);
             EXPECT_EQ(p.outcomes[0].operation, QStringLiteral("op"));
         }},
        {"numbers beyond every range",
         R"({"sales": [{"quantity": -1e400}, {"quantity": 123456789012345678901234567890},
                       {"quantity": 18446744073709551615}, {"quantity": 1e-400}, {"quantity": -9223372036854775808}]})",
         [](const AppProfile& p) {
             // The first three lie outside the signed 64-bit range and give 1;
             // 18446744073709551615 would fit only an unsigned one. 1e-400 is too small for a
             // double and becomes 0, which is a whole number and therefore kept. The last is
             // exactly the lowest signed 64-bit value and must not be taken for an overflow.
             ASSERT_EQ(p.sales.size(), 5u);
             EXPECT_EQ(p.sales[0].quantity, 1);
             EXPECT_EQ(p.sales[1].quantity, 1);
             EXPECT_EQ(p.sales[2].quantity, 1);
             EXPECT_EQ(p.sales[3].quantity, 0);
             EXPECT_EQ(p.sales[4].quantity, std::numeric_limits<qint64>::min());
         }},
        {"a huge number where text is expected",
         R"({"inventory": [{"identity_key": 123456789012345678901234567890, "price": 1E400}]})",
         [](const AppProfile& p) {
             ASSERT_EQ(p.inventory.size(), 1u);
             // A number too large for the number types keeps its spelling as text, down to all
             // thirty digits here and the capital E of the price below. Going through a double
             // would lose both.
             EXPECT_EQ(p.inventory[0].identity_key, QStringLiteral("123456789012345678901234567890"));
             EXPECT_EQ(p.inventory[0].price, QStringLiteral("1E400"));
         }},
        {"a huge number inside a string is left alone", R"({"business": {"business_name": "1e400 \" 1e400"}})",
         [](const AppProfile& p) { EXPECT_EQ(p.business.business_name, QStringLiteral("1e400 \" 1e400")); }},
        {"duplicate members in a record",
         R"({"business": {"business_name": "A", "owner_name": "O", "business_name": "B"}})",
         [](const AppProfile& p) {
             EXPECT_EQ(p.business.business_name, QStringLiteral("B"));
             EXPECT_EQ(p.business.owner_name, QStringLiteral("O"));
         }},
        {"duplicate members in field order",
         R"({"inventory": [{"id": "item_a", "product_name": "first", "id": "item_b", "product_name": "second"}]})",
         [](const AppProfile& p) {
             // The second id comes after a product_name, so the reader has to accept a field again
             // after it has moved on to a later one.
             ASSERT_EQ(p.inventory.size(), 1u);
             EXPECT_EQ(p.inventory[0].id, QStringLiteral("item_b"));
             EXPECT_EQ(p.inventory[0].product_name, QStringLiteral("second"));
         }},
        {"duplicate members after an unknown one",
         R"({"inventory": [{"id": "item_a", "product_name": "p", "future": 1, "id": "item_b"},
                           {"id": "item_c", "future": [], "product_name": "q", "product_name": "r"},
                           {"id": "item_d", "product_name": "s", "future": {}, "later": "x"}]})",
         [](const AppProfile& p) {
             // The three records put the unknown member in different places: before a repeated id,
             // before a repeated product_name, and last with nothing repeated. Skipping it must
             // neither lose the values read before it nor hide a repeat after it.
             ASSERT_EQ(p.inventory.size(), 3u);
             EXPECT_EQ(p.inventory[0].id, QStringLiteral("item_b"));
             EXPECT_EQ(p.inventory[0].product_name, QStringLiteral("p"));
             EXPECT_EQ(p.inventory[1].id, QStringLiteral("item_c"));
             EXPECT_EQ(p.inventory[1].product_name, QStringLiteral("r"));
             EXPECT_EQ(p.inventory[2].id, QStringLiteral("item_d"));
             EXPECT_EQ(p.inventory[2].product_name, QStringLiteral("s"));
         }},
        {"duplicate sections", R"({"business": {"business_name": "A"}, "inventory": [], "business": {"owner_name": "B"}})",
         [](const AppProfile& p) {
             // A repeated section replaces the earlier one as a whole instead of being merged with
             // it: the name "A" is gone because the second business does not give one. Inside a
             // single record, by contrast, members that are not repeated stay.
             EXPECT_TRUE(p.business.business_name.isEmpty());
             EXPECT_EQ(p.business.owner_name, QStringLiteral("B"));
         }},
        {"duplicate keys in a details map", R"({"sources": [{"field_mapping": {"k": "1", "j": "x", "k": "2"}}]})",
         [](const AppProfile& p) {
             ASSERT_EQ(p.sources.size(), 1u);
             EXPECT_EQ(p.sources[0].field_mapping, (TextMap{{QStringLiteral("k"), QStringLiteral("2")},
                                                            {QStringLiteral("j"), QStringLiteral("x")}}));
         }},
    };
    for (const auto& c : cases) {
        // The checks do not know which case they belong to; the trace adds its description to
        // their failures.
        SCOPED_TRACE(c.what);
        try {
            c.check(profile_from_json(c.json));
            c.check(read_padded(c.json));
        } catch (const Error& e) {
            // Catching the error here turns a refused text into a failure of its own case, so the
            // cases after it are still tried.
            ADD_FAILURE() << "refused: " << show(e.message());
        }
    }
}

// The place is that of the first character that cannot continue the text. For the unterminated
// string it is one past the end: the opening quote is in column 7, the twelve letters fill 8 to
// 19, and column 20 is reported.
TEST(ProfileReading, ErrorsNameTheLineAndColumn) {
    const struct {
        QByteArray json;
        int line;
        // Counted from 1 in characters, not in bytes or UTF-16 units. In the case with two flowers
        // the opening quote of the value is in column 32, the flowers take 33 and 34, and the
        // stray x is in 38; counting their four bytes each would give 44.
        int column;
    } cases[] = {
        {"", 1, 1},
        {"{ broken", 1, 3},
        {"{\n  \"a\": 1,\n  \"b\": tru\n}", 3, 11},
        {"{\"a\": 1,}", 1, 9},
        {"{}\n x", 2, 2},
        {"{\"business\": {\"business_name\": \"\xF0\x9F\x8C\xB8\xF0\x9F\x8C\xB8\", x}}", 1, 38},
        {"\xEF\xBB\xBF{\n\"a\" 1}", 2, 5},
        {"{\"a\": \"b\\q\"}", 1, 10},
        {"{\"a\": \"line\nbreak\"}", 1, 12},
        {"{\"a\": \"\xff\"}", 1, 8},
        {"{\"a\": 01}", 1, 8},
        {"{\"a\": \"unterminated", 1, 20},
        {"{\"a\": [1, 2}", 1, 12},
        {"{\"a\": 1e400 x}", 1, 13},
    };
    for (const auto& c : cases) {
        const QString message = read_error(c.json);
        const QString place = QStringLiteral("line %1, column %2").arg(c.line).arg(c.column);
        EXPECT_TRUE(message.contains(place)) << c.json.toStdString() << ": " << show(message) << " (expected " << show(place)
                                             << ")";
        // The fixed beginning tells a syntax error from the other reasons for which a profile can
        // be refused.
        EXPECT_TRUE(message.startsWith(QStringLiteral("The profile is not valid JSON"))) << show(message);
    }
}

// Values of another JSON type than their field are converted when they can be, and keep the
// field's default only when nothing of them fits.
TEST(ProfileReading, MistypedValuesAreConverted) {
    const QByteArray json = R"({
      "business": {"business_name": 5, "owner_name": 2.5, "email": true, "guidance_mode": null},
      "sources": [{"name": 2.50, "enabled": "false", "simplify_product_titles": 1,
                   "field_mapping": {"n": 3, "f": -0.25, "b": false, "s": "x", "z": null, "o": {"p": 1}, "a": [1]},
                   "processed_batch_ids": ["x", 4, true, null, {}], "notes": 1e21}],
      "destinations": [{"name": 12345678901234567890, "enabled": "true", "field_mapping": {"port": 8080}}],
      "appearance": {"action_order": "only", "show_splash": 0, "hidden_actions": 7},
      "price_profile": {"item_price_rules": [{"k": 1}, 5, {"m": "n"}], "enabled": "TRUE"},
      "sales": [{"quantity": "3"}, {"quantity": " 12 "}, {"quantity": "3.0"}, {"quantity": "2.5"},
                {"quantity": "many"}, {"quantity": true}, {"quantity": 4.0}, {"quantity": 2.5},
                {"quantity": "99999999999999999999"}, {"quantity": "-7"}, {"quantity": "+8"}, {"quantity": "3e2"},
                {"quantity": "inf"}, {"quantity": "0x10"}, {"quantity": null}, {"quantity": [3]}, {"quantity": "+-3"}]
    })";
    const AppProfile p = profile_from_json(json);
    EXPECT_EQ(p.business.business_name, QStringLiteral("5"));
    EXPECT_EQ(p.business.owner_name, QStringLiteral("2.5"));
    EXPECT_EQ(p.business.email, QStringLiteral("true"));
    EXPECT_EQ(p.business.guidance_mode, QStringLiteral("guided"));  // null keeps the default

    ASSERT_EQ(p.sources.size(), 1u);
    const SourceProfile& s = p.sources[0];
    // A number within range is written by its value, not its spelling, so 2.50 becomes "2.5".
    EXPECT_EQ(s.name, QStringLiteral("2.5"));
    // The text "false" is read for its meaning; being a non-empty text does not make it true. The
    // number 1 below counts as true.
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.simplify_product_titles);
    // Seven entries go in and four come out: null, the object and the array have no text to
    // convert to, so the keys z, o and a are dropped rather than kept with an empty value.
    EXPECT_EQ(s.field_mapping, (TextMap{{QStringLiteral("n"), QStringLiteral("3")},
                                        {QStringLiteral("f"), QStringLiteral("-0.25")},
                                        {QStringLiteral("b"), QStringLiteral("false")},
                                        {QStringLiteral("s"), QStringLiteral("x")}}));
    // The null and the empty object leave no empty entries behind, so five elements become three.
    EXPECT_EQ(s.processed_batch_ids, (QStringList{QStringLiteral("x"), QStringLiteral("4"), QStringLiteral("true")}));
    EXPECT_EQ(s.notes, QStringLiteral("1e+21"));

    ASSERT_EQ(p.destinations.size(), 1u);
    // This is above the signed 64-bit maximum and too long for a double to hold exactly, yet every
    // digit has to survive.
    EXPECT_EQ(p.destinations[0].name, QStringLiteral("12345678901234567890"));
    EXPECT_TRUE(p.destinations[0].enabled);
    EXPECT_EQ(p.destinations[0].field_mapping.value(QStringLiteral("port")), QStringLiteral("8080"));

    // A single value where a list of texts is expected becomes a list of one, and the number 7
    // below is converted to text on the way.
    EXPECT_EQ(p.appearance.action_order, QStringList{QStringLiteral("only")});
    EXPECT_FALSE(p.appearance.show_splash);
    EXPECT_EQ(p.appearance.hidden_actions, QStringList{QStringLiteral("7")});
    // The bare 5 between the two maps is no map and is dropped, which moves the third element to
    // index 1.
    ASSERT_EQ(p.price_profile.item_price_rules.size(), 2u);
    EXPECT_EQ(p.price_profile.item_price_rules[0].value(QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_TRUE(p.price_profile.enabled);

    // One value for each sale, in the order of the text above. Text is trimmed and read as a
    // number, and counts when the result is whole and in range: " 12 " gives 12, "3.0" gives 3,
    // "3e2" gives 300. Everything else ends at 1: fractions such as "2.5", words, "inf", "0x10",
    // "+-3", null and the array.
    const qint64 quantities[] = {3, 12, 3, 1, 1, 1, 4, 1, 1, -7, 8, 300, 1, 1, 1, 1, 1};
    ASSERT_EQ(p.sales.size(), std::size(quantities));
    for (std::size_t i = 0; i < p.sales.size(); ++i) EXPECT_EQ(p.sales[i].quantity, quantities[i]) << "sale " << i;

    // A single object where a list of maps is expected is a list of one.
    const AppProfile one = profile_from_json(R"({"price_profile": {"item_price_rules": {"k": 2}, "daily_prices": [1]}})");
    ASSERT_EQ(one.price_profile.item_price_rules.size(), 1u);
    EXPECT_EQ(one.price_profile.item_price_rules[0].value(QStringLiteral("k")), QStringLiteral("2"));
    // Only an object is wrapped into a list of one; a number inside the list is no map and leaves
    // the list empty.
    EXPECT_TRUE(one.price_profile.daily_prices.empty());

    // The converted values are what the next save writes.
    const AppProfile again = profile_from_json(QByteArray::fromStdString(profile_to_json(p)));
    EXPECT_EQ(again.sources, p.sources);
    EXPECT_EQ(again.sales, p.sales);
}

// Covers ids and times that are null, of another type, empty or blank. An empty or blank id is
// replaced, but an empty time that is stored as text stays empty, so the two kinds of field must
// not be given one common rule.
TEST(ProfileReading, GeneratedFieldsWithoutAUsableValueGetFreshOnes) {
    const QByteArray json = R"({"business": {"id": null, "created_at": 5},
      "inventory": [{"id": null, "imported_at": null, "updated_at": false, "product_name": "a"},
                    {"id": null, "imported_at": "", "product_name": "b"},
                    {"id": "", "product_name": "c"}, {"id": 17, "product_name": "d"}, {"id": "  ", "product_name": "e"},
                    {"id": "item_kept", "product_name": "f"}],
      "sales": [{"id": null, "sold_at": null, "imported_at": []}],
      "outcomes": [{"id": {}, "occurred_at": null}]})";
    // Each of the two readings makes up its own ids and times, so the checks look at prefixes and
    // at emptiness and never compare one reading with the other.
    for (const AppProfile& p : {profile_from_json(json), read_padded(json)}) {
        EXPECT_TRUE(p.business.id.startsWith(QStringLiteral("business_")));
        EXPECT_FALSE(p.business.created_at.isEmpty());
        // A number is not converted here as it is for ordinary text fields: "5" would be no usable
        // time, so a fresh one takes its place.
        EXPECT_NE(p.business.created_at, QStringLiteral("5"));
        ASSERT_EQ(p.inventory.size(), 6u);
        QSet<QString> ids;
        for (const auto& item : p.inventory) {
            // This holds for the id 17 as well, which is replaced and not turned into the text
            // "17".
            EXPECT_TRUE(item.id.startsWith(QStringLiteral("item_"))) << show(item.id);
            ids.insert(item.id);
        }
        // The set drops duplicates, so six ids for six items show that the five fresh ones differ
        // from each other and from the stored one.
        EXPECT_EQ(ids.size(), 6);
        EXPECT_EQ(p.inventory[5].id, QStringLiteral("item_kept"));
        EXPECT_FALSE(p.inventory[0].imported_at.isEmpty());
        EXPECT_FALSE(p.inventory[0].updated_at.isEmpty());
        EXPECT_TRUE(p.inventory[1].imported_at.isEmpty());  // stored text is kept as it is
        ASSERT_EQ(p.sales.size(), 1u);
        EXPECT_TRUE(p.sales[0].id.startsWith(QStringLiteral("sale_")));
        EXPECT_FALSE(p.sales[0].sold_at.isEmpty());
        EXPECT_FALSE(p.sales[0].imported_at.isEmpty());
        ASSERT_EQ(p.outcomes.size(), 1u);
        EXPECT_TRUE(p.outcomes[0].id.startsWith(QStringLiteral("outcome_")));
        EXPECT_FALSE(p.outcomes[0].occurred_at.isEmpty());
    }
}

// Long lists are read on a second thread; what they hold reads the same there.
TEST(ProfileReading, LongListsFollowTheSameRules) {
    QByteArray json = "{\"inventory\": [";
    const int n = 25000;
    for (int i = 0; i < n; ++i) {
        if (i) json += ',';
        json += "{\"id\": null, \"price\": " + QByteArray::number(i) + ", \"product_name\": \"x\", \"product_name\": \"\\ud83d" +
                QByteArray::number(i) + "\"}";
    }
    // The short section after the long list checks that reading goes on correctly behind it, with
    // a number out of range as well.
    json += "], \"sales\": [{\"quantity\": 1e999}]}";
    const AppProfile p = profile_from_json(json);
    ASSERT_EQ(p.inventory.size(), std::size_t(n));
    QSet<QString> ids;
    for (int i = 0; i < n; ++i) {
        const InventoryItem& item = p.inventory[std::size_t(i)];
        ASSERT_EQ(item.price, QString::number(i));
        ASSERT_EQ(item.product_name, QStringLiteral("\uFFFD") + QString::number(i));
        ids.insert(item.id);
    }
    // Each record came with a null id, so all the ids are made up while reading; a single
    // collision would make the set smaller than n.
    EXPECT_EQ(ids.size(), n);
    ASSERT_EQ(p.sales.size(), 1u);
    EXPECT_EQ(p.sales[0].quantity, 1);
}

// A profile saved by another editor (byte-order mark, lone surrogate, huge number) loads
// through the store, and its next save is a file this program writes.
TEST(ProfileReading, StoreLoadsWhatOtherEditorsSaved) {
    TempDir dir;
    ProfileStore store(dir.path());
    dir.write(QStringLiteral("profile.json"),
              "\xEF\xBB\xBF{\"business\": {\"business_name\": \"Caf\\u00e9 \\ud83c\"},\r\n"
              " \"sales\": [{\"product_name\": \"Mug\", \"quantity\": 1e400}]}");
    AppProfile p = store.load();
    EXPECT_EQ(p.business.business_name, QStringLiteral("Caf\u00e9 \uFFFD"));
    ASSERT_EQ(p.sales.size(), 1u);
    EXPECT_EQ(p.sales[0].quantity, 1);
    store.save(p);
    // The comparison covers the whole profile, so the replaced character, the quantity of 1 and
    // whatever else the first load filled in must have been stored by the save.
    EXPECT_EQ(store.load(), p);
    EXPECT_FALSE(TempDir::read(store.profile_path()).contains("\\ud83c"));

    // A file that is not JSON is reported with its place and left as it is.
    const QByteArray broken = "{\"business\": {\"business_name\": \"Caf\u00e9\"},\r\n \"sales\": [1e400,, 2]}";
    dir.write(QStringLiteral("profile.json"), broken);
    try {
        store.load();
        ADD_FAILURE() << "a broken profile loaded";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 2, column 18"))) << show(e.message());
    }
    // Compared byte for byte: a failed load must not rewrite, repair or replace the user's file.
    EXPECT_EQ(TempDir::read(store.profile_path()), broken);
}

}  // namespace
