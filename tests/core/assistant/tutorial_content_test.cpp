/*
 * Pins the tutorial catalogue: how many topics it holds and in what order, how a title resolves to
 * a topic, and the exact plain text a topic renders to. The last test feeds the lookup result
 * straight into the renderer, so it covers both together. The expected strings are wording the
 * user reads, so editing a tutorial or moving a topic means changing them here as well.
 */
#include "core/assistant/tutorial_content.h"

#include <QSet>

#include "qt_print.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(TutorialContent, SevenTopicsInOrderWithFiveStepsEach) {
    const QStringList titles = tutorial_titles();
    ASSERT_EQ(titles.size(), 7);
    EXPECT_EQ(titles.front(), "First Setup");
    EXPECT_EQ(titles.at(3), "Price Sync");
    EXPECT_EQ(titles.back(), "Platform Adapters");
    // A set drops duplicates, so two topics sharing a title would leave 6 entries instead of 7,
    // and a lookup by title could reach only one of them.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 7) << "titles must be unique";
    for (const auto& topic : TUTORIALS()) {
        EXPECT_EQ(topic.steps.size(), 5) << topic.title.toStdString();
        EXPECT_TRUE(topic.summary.startsWith("Learn ")) << topic.title.toStdString();
    }
}

// Case and surrounding blanks count: "price sync" and " Price Sync" both land on "First Setup". A
// miss raises no error.
TEST(TutorialContent, LookupIsExactAndFallsBackToTheFirstTopic) {
    struct Case {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Price Sync", "Price Sync"},
        {"Clean-up And Stock Alerts", "Clean-up And Stock Alerts"},
        {"price sync", "First Setup"},
        {"PRICE SYNC", "First Setup"},
        {" Price Sync", "First Setup"},
        {"", "First Setup"},
        {"Nothing like it", "First Setup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tutorial_by_title(QString::fromUtf8(c.title)).title, QString::fromUtf8(c.expected)) << c.title;
}

TEST(TutorialContent, TextHasTitleSummaryAndNumberedSteps) {
    const QString text = tutorial_text(tutorial_by_title("First Setup"));
    EXPECT_EQ(text,
              "First Setup\n\n"
              "Learn how to get through Kestrova's first-run setup safely.\n\n"
              "1. Choose Guided Setup if you are unsure what anything means.\n"
              "2. Enter the business name first. Email can be added later if needed.\n"
              "3. Choose how inventory enters Kestrova: file, website dashboard, API, email, manual, or custom.\n"
              "4. Leave risky automation off until connector tests pass.\n"
              "5. Use Connector Setup Check before trusting live automation.\n");
}

}  // namespace
}  // namespace kestrova
