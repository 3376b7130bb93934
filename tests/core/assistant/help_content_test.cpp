/*
 * Checks the help and guided-tip tables in two ways: as ordered lists of key and text, and through
 * the lookup functions that take a key. The two fallback strings repeat the wording that a lookup
 * returns for an unknown key, so a known key is recognised by getting anything else. Changing a
 * fallback text therefore means changing it here as well.
 */
#include "core/assistant/help_content.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

const QString HELP_FALLBACK = QStringLiteral(
    "Kestrova does not have a detailed help page for this item yet, but it will guide the user through the current step.");
const QString TIP_FALLBACK = QStringLiteral("Use the safest option if the user is unsure. They can change it later.");

TEST(HelpContent, OrderedTablesAndExactLookups) {
    ASSERT_EQ(HELP_TEXT().size(), 12u);
    ASSERT_EQ(GUIDED_TIPS().size(), 12u);
    EXPECT_EQ(HELP_TEXT().front().first, QStringLiteral("guidance_mode"));
    EXPECT_EQ(HELP_TEXT().back().first, QStringLiteral("platform_adapters"));
    EXPECT_EQ(GUIDED_TIPS().front().first, QStringLiteral("welcome"));
    EXPECT_EQ(GUIDED_TIPS().back().first, QStringLiteral("review"));

    for (const char* key : {"sales_reports", "csv_import", "platform_adapters"})
        EXPECT_NE(get_help(QString::fromLatin1(key)), HELP_FALLBACK) << key;
    // Lookups do not normalise the key: another case, a stray space or an empty string leads to
    // the fallback.
    for (const char* key : {"CSV_IMPORT", " csv_import", ""}) EXPECT_EQ(get_help(QString::fromLatin1(key)), HELP_FALLBACK);
    for (const char* key : {"Welcome", "review ", ""}) EXPECT_EQ(guided_tip(QString::fromLatin1(key)), TIP_FALLBACK);

    const QStringList steps{"welcome", "guidance", "business", "inventory_source", "existing_stock", "website",
                            "price", "cleanup", "pos", "sales_reports", "appearance", "review"};
    // Compares position by position, so moving a step fails even if its text is unchanged. The
    // size assertion above keeps the index in range.
    for (int i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(GUIDED_TIPS()[std::size_t(i)].first, steps[i]);
        EXPECT_NE(guided_tip(steps[i]), TIP_FALLBACK);
    }
    EXPECT_EQ(guided_tip(QStringLiteral("sales_reports")),
              QStringLiteral("Keep sales insights on. Saving report files is optional, and the user\u2014not "
                             "Kestrova\u2014chooses the folder."));
}

TEST(HelpContent, BusinessHelpNamesTheExampleAddress) {
    const QString text = get_help(QStringLiteral("business_profile"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("This tells Kestrova who it is working for. The business name can be the "
                                               "store name, booth name, online shop name, or your personal business name.")));
    // Compares with the shared constant, so the help text cannot drift from it.
    EXPECT_TRUE(text.contains(QString::fromLatin1(EXAMPLE_EMAIL)));
}

}  // namespace
