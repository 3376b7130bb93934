/*
 * Checks the assistant's local knowledge from end to end: splitting text into tokens, building
 * documents from fixed content and an optional profile, ranking them against a query and writing
 * the hits as a reply. A profile is passed by pointer, and null leaves just the fixed documents.
 * Many expectations are exact strings or scores, so a change to a title, a default value or a
 * sentence form shows up here. The later tests build a profile text of a chosen length and then
 * look at where the reply cuts it.
 */
#include "core/assistant/rag.h"

#include "core/assistant/help_content.h"
#include "core/assistant/tutorial_content.h"

#include <gmock/gmock.h>
#include "qt_print.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrova {
namespace {

using ::testing::UnorderedElementsAreArray;

// Sorting gives failure messages a stable order. Duplicates are kept here, so the "sync sync SYNC"
// case proves that tokens() itself removes them.
std::vector<std::string> sorted_tokens(const QString& text) {
    std::vector<std::string> out;
    for (const auto& t : tokens(text)) out.push_back(t.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(KnowledgeTokens, WordsAreLowerCaseRunsOfTheTokenCharacters) {
    // The cases mark the edges of a token. A dot belongs to it, so "here." and "here" are two
    // tokens; an apostrophe does not, so "it's" splits into "it" and a lone "s", which is dropped
    // like other single characters. The é in "café" ends the run and leaves "caf".
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"Price Sync", {"price", "sync"}},
        {"price_sync", {"price_sync"}},
        {"It ends here. Here it is", {"it", "ends", "here.", "here", "is"}},
        {"costs $12.50 each", {"costs", "$12.50", "each"}},
        {"low-stock warning", {"low-stock", "warning"}},
        {"CSV/XLSX, it's (fine)?", {"csv", "xlsx", "it", "fine"}},
        {"café au lait", {"caf", "au", "lait"}},
        {"sync sync SYNC", {"sync"}},
        {"a b c ? ! 1 2 - .", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_THAT(sorted_tokens(QString::fromUtf8(c.text)), UnorderedElementsAreArray(c.expected)) << c.text;
}

TEST(KnowledgeRetrieve, QueriesWithoutTokensAndLimitZeroFindNothing) {
    AppProfile profile;
    // Single letters and punctuation give no tokens, so there is nothing to match, with or without
    // a profile.
    EXPECT_TRUE(retrieve("a ? b , c !", nullptr).empty());
    EXPECT_TRUE(retrieve("", &profile).empty());
    EXPECT_TRUE(retrieve("price sync", &profile, 0).empty());
    // A negative limit behaves like zero; it must not turn into a huge unsigned count.
    EXPECT_TRUE(retrieve("price sync", &profile, -3).empty());
    EXPECT_EQ(answer("x y z", nullptr), QString());
}

// Returns a pointer into the caller's vector, or null if no title matches. It stays valid only
// while that vector lives unchanged, and callers assert that it is not null before using it.
const KnowledgeHit* hit_titled(const std::vector<KnowledgeHit>& hits, const QString& title) {
    for (const auto& h : hits)
        if (h.title == title) return &h;
    return nullptr;
}

TEST(KnowledgeRetrieve, TitleTokensCountFourAndOtherTokensOne) {
    // The high limit keeps low-scoring hits in the list; the default of five could cut off the one
    // looked for.
    const auto hits = retrieve("csv", nullptr, 100);
    const KnowledgeHit* help = hit_titled(hits, "Help: csv_import");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->score, 1) << "the title token is csv_import, only the text holds csv";
    EXPECT_EQ(help->source, "help");
    EXPECT_EQ(help->text, get_help("csv_import"));
    const KnowledgeHit* platform = hit_titled(hits, "Platform adapter: CSV / File Exchange");
    ASSERT_NE(platform, nullptr);
    // Here "csv" is a token of the title itself, so the single query word earns 4.
    EXPECT_EQ(platform->score, 4);
}

TEST(KnowledgeRetrieve, PriceSyncRanksTutorialProfileAndSetupCheckFirst) {
    AppProfile profile;
    const auto hits = retrieve("price sync", &profile, 100);
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(hits[0].title, "Tutorial: Price Sync");
    EXPECT_EQ(hits[1].title, "Price Sync profile");
    EXPECT_EQ(hits[2].title, "Setup check Price Sync");
    // Both query words stand in each of these titles: 4 for "price" plus 4 for "sync" makes 8.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hits[i].score, 8) << hits[i].title.toStdString();
    ASSERT_GT(hits.size(), 3u);
    EXPECT_LT(hits[3].score, 8);
    const KnowledgeHit* tip = hit_titled(hits, "Guided tip: price");
    ASSERT_NE(tip, nullptr);
    // The title supplies "price" for 4 points, and "sync" adds 1 from outside the title.
    EXPECT_EQ(tip->score, 5);
    const KnowledgeHit* help = hit_titled(hits, "Help: price_sync");
    ASSERT_NE(help, nullptr);
    // The title holds the single token price_sync, which equals neither query word, so both count
    // 1 each from elsewhere.
    EXPECT_EQ(help->score, 2);
    // Scores never increase down the list.
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(),
                               [](const KnowledgeHit& a, const KnowledgeHit& b) { return a.score > b.score; }));
    EXPECT_EQ(retrieve("price sync", &profile).size(), 5u) << "default limit";
}

TEST(KnowledgeRetrieve, EqualScoresKeepDocumentOrder) {
    // The query word is in every tutorial title, so all hits tie at 4 and only the tie-breaking
    // order is under test. A sort that is not stable could shuffle them.
    const auto hits = retrieve("tutorial", nullptr, 100);
    QStringList titles;
    for (const auto& h : hits) titles << h.title;
    QStringList expected;
    for (const auto& t : tutorial_titles()) expected << "Tutorial: " + t;
    EXPECT_EQ(titles, expected);
    for (const auto& h : hits) EXPECT_EQ(h.score, 4);
}

TEST(KnowledgeRetrieve, ProfileDocumentsOnlyWithAProfile) {
    AppProfile profile;
    SourceProfile source;
    source.name = "Supplier Portal";
    profile.sources.push_back(source);
    const QSet<QString> fixed{"system", "help", "guided_tip", "tutorial", "platform"};
    // The query uses words typical of profile documents, so one built without a profile would
    // surface here and fail the check on its source.
    for (const auto& h : retrieve("profile source check connector runtime", nullptr, 1000))
        EXPECT_TRUE(fixed.contains(h.source)) << h.title.toStdString();
    int profile_hits = 0;
    for (const auto& h : retrieve("profile", &profile, 1000)) profile_hits += h.source == "profile";
    EXPECT_EQ(profile_hits, 5) << "business, the source, price, clean-up and appearance match their kind";
}

TEST(KnowledgeDocuments, FixedDocumentsComeInTheirOrder) {
    const auto docs = build_documents(nullptr);
    // Five system documents come first and twelve platform documents last, with help, tips and
    // tutorials between them. With 12 help texts and 12 tips, the first tip is at index 5 + 12 =
    // 17 and the first tutorial at 29.
    const std::size_t expected = 5 + HELP_TEXT().size() + GUIDED_TIPS().size() + TUTORIALS().size() + 12;
    ASSERT_EQ(docs.size(), expected);
    EXPECT_EQ(docs[0].title, "Public Kestrova purpose");
    EXPECT_EQ(docs[4].title, "Universal connector runtime");
    EXPECT_EQ(docs[5].title, "Help: guidance_mode");
    EXPECT_EQ(docs[5 + HELP_TEXT().size()].title, "Guided tip: welcome");
    const auto& first_tutorial = docs[5 + HELP_TEXT().size() + GUIDED_TIPS().size()];
    EXPECT_EQ(first_tutorial.title, "Tutorial: First Setup");
    EXPECT_EQ(first_tutorial.text,
              "Learn how to get through Kestrova's first-run setup safely. Choose Guided Setup if you are unsure "
              "what anything means. Enter the business name first. Email can be added later if needed. Choose how "
              "inventory enters Kestrova: file, website dashboard, API, email, manual, or custom. Leave risky "
              "automation off until connector tests pass. Use Connector Setup Check before trusting live "
              "automation.");
    const auto& manual = docs[docs.size() - 2];
    EXPECT_EQ(manual.title, "Platform adapter: Manual Review");
    // The safe test sentence ends with its own full stop and the record form adds another, hence
    // the two dots before "Notes".
    EXPECT_EQ(manual.text,
              "Platform ID: manual. Applies to: inventory_source, website, pos. Connection types: manual. "
              "Capabilities: get_inventory, field_mapping, safe_test, manual_review. Required details: none. "
              "Safe test: Add one sample item and confirm the required fields are clear.. Notes: Safest option "
              "when automation is not ready. Kestrova can still organize and validate data.");
}

// The counterpart of hit_titled for documents, with the same rule: the pointer refers into the
// vector passed in, and null means that the title was not found.
const KnowledgeDocument* doc_titled(const std::vector<KnowledgeDocument>& docs, const QString& title) {
    for (const auto& d : docs)
        if (d.title == title) return &d;
    return nullptr;
}

TEST(KnowledgeDocuments, ProfileRecordsAreWrittenWithTheirValueForms) {
    AppProfile p;
    p.business.business_name = "Corner Shop";
    p.price_profile.daily_prices.set("monday", "9.99");
    // The second, empty map checks that a rule without entries is still written, as {}, rather
    // than skipped.
    p.price_profile.item_price_rules = {TextMap{{"sku", "A1"}, {"price", "5"}}, TextMap{}};
    p.appearance.action_order = {"price_sync", "get_inventory"};
    DestinationProfile website;
    website.destination_type = "website";
    website.connection_type = "cms";
    p.destinations.push_back(website);

    const auto docs = build_documents(&p);
    const auto* business = doc_titled(docs, "Business profile");
    ASSERT_NE(business, nullptr);
    // Only the business name was set; empty text fields read "not entered", while the guidance
    // mode shows its default.
    EXPECT_EQ(business->text,
              "Business name: Corner Shop. Owner name: not entered. Email: not entered. Guidance mode: guided.");
    const auto* price = doc_titled(docs, "Price Sync profile");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->text,
              "Price Sync enabled: False. Mode: none. Sync time: 00:00. Apply to POS: True. Apply to website: True. "
              "Daily prices: {'monday': '9.99'}. Item rules: [{'sku': 'A1', 'price': '5'}, {}].");
    const auto* cleanup = doc_titled(docs, "Clean-up profile");
    ASSERT_NE(cleanup, nullptr);
    EXPECT_EQ(cleanup->text,
              "Clean-up enabled: False. Sold item action: none. POS item limit: not set. Low inventory threshold: "
              "not set. Email alerts: False. Dashboard alerts: True. Restock suggestions: False.");
    const auto* appearance = doc_titled(docs, "Appearance profile");
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->text,
              "Theme: kestrova_classic. Button shape: standard. Layout density: comfortable. Font size: medium. "
              "Show splash: True. Action order: ['price_sync', 'get_inventory']. Hidden actions: [].");
    const auto* destination = doc_titled(docs, "Website destination cms");
    ASSERT_NE(destination, nullptr) << "type capitalised, connection type when the name is empty";
    // Empty notes still keep their label and closing dot. The text helper further down relies on
    // the notes being the last thing before that dot.
    EXPECT_EQ(destination->text,
              "Destination type is website. Connection type is cms. Enabled: False. Test status: not_tested. "
              "Field mapping: {}. Notes: .");
    EXPECT_NE(doc_titled(docs, "Platform knowledge website"), nullptr);
}

TEST(KnowledgeDocuments, SecretDetailsAreRedactedEverywhere) {
    AppProfile p;
    SourceProfile s;
    s.name = "Airtable";
    s.access_method = "api";
    // Mixes credentials with plain settings. Values under api_key and consumer_key are replaced,
    // whereas platform and table_name stay readable. The empty Admin_Token stays '', so the text
    // still shows that nothing was entered.
    s.field_mapping = TextMap{{"platform", "airtable_cms"},
                              {"api_key", "sk-live-abc123"},
                              {"table_name", "Products"},
                              {"Admin_Token", ""},
                              {"consumer_key", "ck_987"}};
    p.sources.push_back(s);
    DestinationProfile d;
    d.name = "Shop";
    d.destination_type = "website";
    d.field_mapping = TextMap{{"authorization", "Bearer tok-555"}, {"store_url", "https://shop.example"}};
    p.destinations.push_back(d);

    const auto docs = build_documents(&p);
    const auto* source = doc_titled(docs, "Inventory source Airtable");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->text.contains("Field mapping: {'platform': 'airtable_cms', 'api_key': '[REDACTED]', "
                                      "'table_name': 'Products', 'Admin_Token': '', 'consumer_key': '[REDACTED]'}."))
        << source->text.toStdString();
    // The connector checks and the dry-run safe test are documents too; the planned
    // requests' credential headers never reach them.
    EXPECT_NE(doc_titled(docs, "Connector check inventory_source Airtable"), nullptr);
    const auto* runtime = doc_titled(docs, "Connector runtime Airtable");
    ASSERT_NE(runtime, nullptr);
    // The outcome after "Success: " is left open on purpose; only the form of the record and the
    // absence of an external change are fixed.
    EXPECT_TRUE(runtime->text.startsWith("Action: safe_test. Connection type: api. Success: ")) << runtime->text.toStdString();
    EXPECT_TRUE(runtime->text.endsWith(" External change: False.")) << runtime->text.toStdString();
    EXPECT_NE(doc_titled(docs, "Platform knowledge Airtable"), nullptr);
    // Searches every document, not just the source's own, because the same mapping also feeds the
    // connector and platform documents. Titles are searched too.
    for (const auto& doc : docs)
        for (const char* secret : {"sk-live-abc123", "ck_987", "tok-555"})
            EXPECT_FALSE(doc.text.contains(secret) || doc.title.contains(secret)) << doc.title.toStdString();
    // Checks the finished reply as well, with a limit of 50 so that far more hits are included
    // than by default.
    EXPECT_FALSE(answer("airtable api_key field mapping", &p, 50).contains("sk-live"));
}

TEST(KnowledgeValueForms, ListsMapsAndQuotesInside) {
    EXPECT_EQ(knowledge_bool(true), "True");
    EXPECT_EQ(knowledge_bool(false), "False");
    EXPECT_EQ(knowledge_list({}), "[]");
    EXPECT_EQ(knowledge_list({"a", "b c"}), "['a', 'b c']");
    EXPECT_EQ(knowledge_map({}), "{}");
    EXPECT_EQ(knowledge_map_list({}), "[]");
    // A quote inside a value cannot close the quoted form early.
    EXPECT_EQ(knowledge_quoted("Bob's \"best\" \\ shop\nline"), R"('Bob\'s "best" \\ shop\nline')");
    // Keys are quoted by the same rule as values.
    EXPECT_EQ(knowledge_map(TextMap{{"it's", "x'y"}}), R"({'it\'s': 'x\'y'})");
    // The second argument turns redaction on; the next check shows the same map written openly
    // without it.
    EXPECT_EQ(knowledge_map(TextMap{{"password", "hunter2"}}, true), "{'password': '[REDACTED]'}");
    EXPECT_EQ(knowledge_map(TextMap{{"password", "hunter2"}}, false), "{'password': 'hunter2'}");
}

// A profile whose only source document has a text of exactly `length` characters, found
// by the unique name "zqzq".
AppProfile profile_with_source_text(int length, QChar filler = QLatin1Char('x'), const QString& tail = {}) {
    AppProfile p;
    SourceProfile s;
    s.name = "zqzq";
    p.sources.push_back(s);
    // Built once with empty notes to measure the text around them. Each character added to the
    // notes then lengthens the document by exactly one.
    const auto docs = build_documents(&p);
    const int base = int(doc_titled(docs, "Inventory source zqzq")->text.size());
    // The tail is counted in code points, so three emoji take 3 characters although they fill 6
    // UTF-16 units. The requested length must be at least the base plus the tail, or the padding
    // would be negative.
    const int pad = length - base - int(tail.toUcs4().size());
    p.sources[0].notes = QString(pad, filler) + tail;
    return p;
}

// Returns the text after the title, or an empty string if the source is not listed, which then
// fails the callers' size checks. It works by lines, so the source text must not contain a line
// break.
QString line_for_source(const QString& reply) {
    for (const auto& line : reply.split('\n'))
        if (line.startsWith("- Inventory source zqzq: ")) return line.mid(QStringLiteral("- Inventory source zqzq: ").size());
    return {};
}

TEST(KnowledgeAnswer, ListsHitsAndCutsLongTextsAt550Characters) {
    const AppProfile exact = profile_with_source_text(550);
    const QString full = line_for_source(answer("zqzq", &exact));
    // The limit is inclusive: 550 characters pass uncut, ending in the last filler and the
    // record's own dot.
    EXPECT_EQ(full.size(), 550);
    EXPECT_TRUE(full.endsWith("x.")) << "written in full";

    const AppProfile longer = profile_with_source_text(551);
    const QString cut = line_for_source(answer("zqzq", &longer));
    // One character more triggers the cut: 547 characters are kept and "..." fills up to 550.
    EXPECT_EQ(cut.size(), 550);
    EXPECT_TRUE(cut.endsWith("xxx...")) << cut.toStdString();

    // White space at the cut is stripped before the ellipsis.
    AppProfile spaced = profile_with_source_text(600);
    // The documents are a temporary that lives until the end of this statement; copying the text
    // out in the same statement is what makes the pointer usable.
    const QString text = doc_titled(build_documents(&spaced), "Inventory source zqzq")->text;
    QString notes = spaced.sources[0].notes;
    // The notes are followed by one closing dot, so they start at the text size minus their own
    // size minus 1.
    const int notes_start = int(text.size() - notes.size() - 1);
    // Indexes 540 to 546 are the last seven of the 547 characters kept. Once they are blank and
    // stripped, 540 remain, and the ellipsis makes 543.
    for (int i = 540; i < 547; ++i) notes[i - notes_start] = ' ';
    spaced.sources[0].notes = notes;
    const QString stripped = line_for_source(answer("zqzq", &spaced));
    EXPECT_EQ(stripped.size(), 540 + 3);
    EXPECT_TRUE(stripped.endsWith("x...")) << stripped.toStdString();

    const QString reply = answer("zqzq", &exact);
    EXPECT_TRUE(reply.startsWith("Here is what I found in Kestrova's knowledge:\n- "));
    // The heading and four hits are five lines, joined by four line breaks.
    EXPECT_LE(reply.count('\n'), 4) << "four hits at most by default";
}

TEST(KnowledgeAnswer, CountsCharactersNotUtf16Units) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    // 550 characters (553 UTF-16 units): written in full.
    const AppProfile p = profile_with_source_text(550, QLatin1Char('x'), emoji + emoji + emoji);
    const QString full = line_for_source(answer("zqzq", &p));
    // Counting UTF-16 units would give 553 here and cut a text that is within the limit.
    EXPECT_EQ(full.toUcs4().size(), 550);
    EXPECT_TRUE(full.endsWith(emoji + emoji + emoji + "."));

    // 560 characters with an emoji as character 547: cut after it, never inside it.
    AppProfile q = profile_with_source_text(560);
    const QString base_text = doc_titled(build_documents(&q), "Inventory source zqzq")->text;
    QString notes = q.sources[0].notes;
    const int notes_start = int(base_text.size() - notes.size() - 1);
    // Index 546 is the 547th character, the last one kept. One filler is swapped for one emoji, so
    // the text still has 560 characters, but a cut after 547 UTF-16 units would split the emoji's
    // surrogate pair.
    notes.replace(546 - notes_start, 1, emoji);
    q.sources[0].notes = notes;
    const QString cut = line_for_source(answer("zqzq", &q));
    // 547 characters including the whole emoji, plus three dots.
    EXPECT_EQ(cut.toUcs4().size(), 550);
    EXPECT_TRUE(cut.endsWith(emoji + "...")) << cut.right(10).toStdString();
}

}  // namespace
}  // namespace kestrova
