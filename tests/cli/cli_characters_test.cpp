// Characters beyond the basic plane in names the owner types, at every place a recorded text
// is cut: after each command the profile still loads, holds no half of a surrogate pair, and
// saves again byte for byte.

#include "cli_support.h"
#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

QString repeated(const QString& piece, int times) {
    QString s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

bool has_lone_surrogate(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        else if (s[i].isSurrogate()) return true;
    }
    return false;
}

const QString FLOWER = QStringLiteral("\U0001F338");

class CliCharacters : public ::testing::Test {
protected:
    CliResult cli(QStringList args) {
        args.prepend(dir.path());
        args.prepend(QStringLiteral("--profile-dir"));
        return run_cli(args);
    }
    // The stored profile loads, carries only whole characters and writes back the same file.
    void expect_sound_profile(const char* after) {
        SCOPED_TRACE(after);
        AppProfile p;
        try {
            p = store.load();
        } catch (const Error& e) {
            FAIL() << "the profile no longer loads: " << e.message().toStdString();
        }
        for (const auto& o : p.outcomes) {
            EXPECT_FALSE(has_lone_surrogate(o.evidence));
            EXPECT_FALSE(has_lone_surrogate(o.procedure));
            EXPECT_FALSE(has_lone_surrogate(o.error_class));
            EXPECT_FALSE(has_lone_surrogate(o.user_correction));
        }
        const QByteArray file = TempDir::read(store.profile_path());
        EXPECT_EQ(QByteArray::fromStdString(profile_to_json(p)), file);
        EXPECT_FALSE(file.contains("\\ud83c\"")) << "half a pair at the end of a text";
    }
    TempDir dir;
    ProfileStore store{dir.path()};
};

// "Recorded 10 unit(s) of " is 23 units long: with 989 flowers a cut after 2000 UTF-16 units
// would fall between the halves of one; the cut is at 2000 characters (reached with 2000
// flowers). The category's correction (1000) and the summary line (240) likewise.
TEST_F(CliCharacters, EmojiAtEveryCutOfARecordedSale) {
    for (const int flowers : {988, 989, 990, 2000}) {
        const QString name = repeated(FLOWER, flowers);
        const CliResult r = cli({"sales", "record", "--name", name, "--quantity", "10"});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        expect_sound_profile("sales record");
    }
    const AppProfile p = store.load();
    ASSERT_FALSE(p.outcomes.empty());
    EXPECT_EQ(p.outcomes.back().evidence, QStringLiteral("Recorded 10 unit(s) of ") + repeated(FLOWER, 1977));

    for (const QString& category : {QStringLiteral("a") + repeated(FLOWER, 999), QStringLiteral("ab") + repeated(FLOWER, 600)}) {
        const CliResult r = cli({"sales", "categorize", FLOWER, category});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        expect_sound_profile("sales categorize");
    }
    EXPECT_EQ(store.load().outcomes.back().user_correction, QStringLiteral("ab") + repeated(FLOWER, 600));

    const CliResult outcomes = cli({"outcomes"});
    EXPECT_EQ(outcomes.exit_code, 0) << outcomes.err.toStdString();
    EXPECT_FALSE(has_lone_surrogate(outcomes.out));
}

// A preview over many destinations with an emoji in their names records long evidence.
TEST_F(CliCharacters, EmojiInDestinationNamesOfAPreview) {
    for (int shift = 0; shift < 2; ++shift) {
        AppProfile p = store.load();
        p.destinations.clear();
        for (int i = 1; i <= 20; ++i) {
            DestinationProfile d;
            d.name = QStringLiteral("Market stall %1 ").arg(i) + (shift ? QStringLiteral("x") : QString()) + FLOWER;
            d.enabled = true;
            d.connection_type = QStringLiteral("api");
            p.destinations.push_back(d);
        }
        InventoryItem item;
        item.product_name = FLOWER;
        item.identity_key = QStringLiteral("F-1");
        p.inventory.push_back(item);
        store.save(p);
        const CliResult r = cli({"preview", "push"});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        expect_sound_profile("preview push");
    }
}

}  // namespace
