/*
 * Holds the tutorial course as data compiled into the program and offers it as a list of titles, a
 * lookup by title and a printable text. The list is built once on first use, and the lookup hands
 * out references into that one shared copy. A typical path goes from tutorial_titles() to a chosen
 * title, through tutorial_by_title() to the topic, and then to tutorial_text(). Nothing here
 * changes a topic after it is built.
 */
#include "core/assistant/tutorial_content.h"

namespace kestrova {

namespace {

// Each entry fills TutorialTopic by position: title, summary, steps. Title and summary are both
// QString, so swapping them still compiles and shows up only as wrong text and failed lookups.
std::vector<TutorialTopic> build_tutorials() {
    // The position of the first entry matters: tutorial_by_title() returns it for unknown titles,
    // so putting another topic ahead of "First Setup" changes that default.
    return {
        {QStringLiteral("First Setup"),
         QStringLiteral("Learn how to get through Kestrova's first-run setup safely."),
         {QStringLiteral("Choose Guided Setup if you are unsure what anything means."),
          QStringLiteral("Enter the business name first. Email can be added later if needed."),
          QStringLiteral("Choose how inventory enters Kestrova: file, website dashboard, API, email, manual, or custom."),
          QStringLiteral("Leave risky automation off until connector tests pass."),
          QStringLiteral("Use Connector Setup Check before trusting live automation.")}},
        {QStringLiteral("Get Inventory"),
         QStringLiteral("Learn how to bring products into Kestrova."),
         {QStringLiteral("Use CSV or spreadsheet import when you have a file."),
          QStringLiteral("Use manual entry when you only need to add a few items."),
          QStringLiteral("Use website dashboard, email, API, or custom source when inventory lives outside a file."),
          QStringLiteral("Review items missing a barcode, SKU, or inventory number before pushing them anywhere."),
          QStringLiteral("Use Field Mapping if your file has unusual column names.")}},
        {QStringLiteral("Inventory Push"),
         QStringLiteral("Learn how Kestrova sends items to a POS or website."),
         {QStringLiteral("Configure the POS and/or website destination in setup."),
          QStringLiteral("Choose the connection path: API, dashboard, file import, direct, CMS, or custom."),
          QStringLiteral("Fill in the required connection details."),
          QStringLiteral("Run Connector Setup Check."),
          QStringLiteral("Use the safe preview first. Live pushes should happen only after safe connector tests pass.")}},
        {QStringLiteral("Price Sync"),
         QStringLiteral("Learn when to use automatic price changes."),
         {QStringLiteral("Leave Price Sync off if prices do not follow a predictable schedule."),
          QStringLiteral("Use one daily price when every item changes to the same price."),
          QStringLiteral("Use multiple prices when different items follow different schedules."),
          QStringLiteral("Choose the sync time carefully."),
          QStringLiteral("Preview changes before allowing live price updates.")}},
        {QStringLiteral("Clean-up And Stock Alerts"),
         QStringLiteral("Learn how sold-item handling and low-stock warnings work."),
         {QStringLiteral("Choose Alert me only or Do nothing automatically while learning."),
          QStringLiteral("Use Remove sold items only after sold-item detection is tested."),
          QStringLiteral("Use Update quantity/status if items should stay visible but show as sold or unavailable."),
          QStringLiteral("Set a low inventory warning number if you want dashboard alerts."),
          QStringLiteral("Never allow destructive cleanup until the connector proves it can identify the right items.")}},
        {QStringLiteral("Connector Setup Check"),
         QStringLiteral("Learn what connectors are and how to make them ready."),
         {QStringLiteral("A connector is the bridge between Kestrova and a supplier, POS, website, file, email, or dashboard."),
          QStringLiteral("Pick the connection path that matches the system: API, dashboard, file import, CMS, email, direct, manual, or custom."),
          QStringLiteral("Fill in the details Kestrova reports as missing."),
          QStringLiteral("Run a safe test before live automation."),
          QStringLiteral("If unsure, use Guided Setup and choose the safest non-destructive option.")}},
        {QStringLiteral("Platform Adapters"),
         QStringLiteral("Learn how Kestrova adapts to different suppliers, POS systems, websites, and CMS tools."),
         {QStringLiteral("Choose the closest platform family first, such as Wix CMS, Shopify, WooCommerce, BigCommerce, spreadsheet, custom API, or dashboard automation."),
          QStringLiteral("Kestrova checks capabilities for each function: get inventory, push inventory, price sync, cleanup, quantity/status updates, images, and safe testing."),
          QStringLiteral("If a platform cannot prove a function safely, Kestrova should explain what is missing instead of guessing."),
          QStringLiteral("API and CMS paths are preferred when available. Dashboard automation and file exchange are fallbacks."),
          QStringLiteral("Custom systems need samples, screenshots, endpoint notes, or field mapping before live automation.")}},
    };
}

}  // namespace

const std::vector<TutorialTopic>& TUTORIALS() {
    // A function-local static is built on the first call, and C++ guarantees that this happens
    // once even if threads race. It also lets static initializers in other source files call this
    // without depending on initialization order. References to the topics stay valid until the
    // program's static objects are destroyed.
    static const std::vector<TutorialTopic> topics = build_tutorials();
    return topics;
}

// Returns a new list on each call, in the same order as TUTORIALS(), so an index into it also fits
// the topic vector.
QStringList tutorial_titles() {
    QStringList titles;
    for (const auto& topic : TUTORIALS()) titles.append(topic.title);
    return titles;
}

// Compares the titles one by one, and case counts: "price sync" does not match "Price Sync" and
// yields "First Setup". The result refers to the shared list and not to the argument, so passing a
// temporary string is fine.
const TutorialTopic& tutorial_by_title(const QString& title) {
    for (const auto& topic : TUTORIALS())
        if (topic.title == title) return topic;
    // front() on an empty vector is undefined behaviour, so build_tutorials() must keep at least
    // one topic.
    return TUTORIALS().front();
}

// Reads only the topic passed in, which need not come from TUTORIALS(). With no steps, the text
// ends after the empty line that follows the summary.
QString tutorial_text(const TutorialTopic& topic) {
    QString text = topic.title + QStringLiteral("\n\n") + topic.summary + QStringLiteral("\n\n");
    // Indexes start at 0 and the printed numbers at 1, so the five steps of "Price Sync" come out
    // as "1. " to "5. ".
    for (qsizetype i = 0; i < topic.steps.size(); ++i)
        text += QString::number(i + 1) + QStringLiteral(". ") + topic.steps.at(i) + QLatin1Char('\n');
    return text;
}

}  // namespace kestrova
