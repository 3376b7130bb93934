/*
 * Holds the fixed help and tip texts and finds one by its key, falling back to a general sentence
 * when the key is unknown. Each table is a vector of key and text pairs, built inside its accessor
 * on the first call and then kept unchanged until the program ends, so references and pointers
 * into it stay valid. get_help and guided_tip share one search helper and hand out copies. The
 * retrieval code in rag.cpp walks the same tables from front to back and turns every entry into a
 * document, so wording and order here also affect search results.
 */
#include "core/assistant/help_content.h"

namespace kestrova {

// The extern declaration in the header gives this constant external linkage; without it a const
// object at namespace scope would be private to this translation unit and other users would fail
// to link. The business_profile text below spells the same address out inside its literal, so a
// change to one has to be made in the other by hand.
const char* const EXAMPLE_EMAIL = "owner@example.com";

// Keys differ in part from those of GUIDED_TIPS: this table has price_sync, pos_push and
// website_inventory where the tips have price, pos and website, while cleanup and appearance are
// the same in both. The key also becomes part of a search document's title, so renaming one
// changes which questions find it.
const OrderedTexts& HELP_TEXT() {
    // A function-local static is constructed once, on the first call, even when several threads
    // arrive together. Code that runs during static initialisation elsewhere can therefore call
    // this and still get a complete table.
    static const OrderedTexts table{
        {QStringLiteral("guidance_mode"),
         QStringLiteral("Choose Guided Setup if you are not sure what any of this means. Kestrova will use plain language, show safer default choices, and explain what to look for. Choose Quick Setup only if you already know where your business files, POS settings, website settings, and connection details are.")},
        {QStringLiteral("business_profile"),
         QStringLiteral("This tells Kestrova who it is working for. The business name can be the store name, booth name, online shop name, or your personal business name. Email is optional for now, but if you type one it must look like owner@example.com.")},
        {QStringLiteral("inventory_source"),
         QStringLiteral("This means: where does Kestrova get the list of products you bought or want to sell? If someone gives you a file, choose CSV or Spreadsheet. If you log into a website to see your items, choose Website dashboard / supplier portal. If you type items by hand, choose Manual entry. When in doubt, start with Manual entry or Spreadsheet, then change it later.")},
        {QStringLiteral("existing_stock"),
         QStringLiteral("Use this when the business is already open and already has items in a POS, website, CMS table, spreadsheet, or other inventory system. Kestrova will learn that current stock first so it can remember barcodes, names, prices, quantities, and status before it starts normal syncing. If two systems disagree, choose whether the POS, website/CMS, uploaded file, or owner review should be trusted.")},
        {QStringLiteral("website_inventory"),
         QStringLiteral("Turn this on only if customers can view or buy your inventory on a website, online store, marketplace, or content table. A social media page by itself usually does not count unless you actually manage product listings there. Choose the platform that is closest to what you use, such as Wix CMS, Shopify, WooCommerce, Squarespace, BigCommerce, a spreadsheet, a custom API, or dashboard automation. If you are unsure, leave this off. You can turn it on later.")},
        {QStringLiteral("price_sync"),
         QStringLiteral("Price Sync is optional. Use it only when prices follow a pattern, like changing every day at a set time. If you change prices only once in a while, or you are not sure yet, choose 'Prices stay the same.' You can add a schedule later.")},
        {QStringLiteral("cleanup"),
         QStringLiteral("Cleanup controls what happens after items sell or run low. If you choose 'Do nothing automatically,' Kestrova will not delete anything. 'Alert me only' is the safest learning choice. Choose remove/update only after you understand how sold items appear in your POS, website, or inventory file.")},
        {QStringLiteral("pos_push"),
         QStringLiteral("POS means point-of-sale: the register or sales system used to ring up customers. POS Push means sending items from Kestrova into that sales system. If you do not use a POS, leave it off. If you do, this is tested last because you must confirm a safe test item really appears before Kestrova is allowed to rely on it. If the POS has an API, use that first. If it only has a dashboard or import file, Kestrova uses the safer guided path.")},
        {QStringLiteral("sales_reports"),
         QStringLiteral("Sales Intelligence reads sales from the POS when possible and can also import a POS sales CSV. It groups sold products, shows which categories sell most and fastest, and lets each business choose its own report start and end days. Report files are optional. If the user wants files, they choose the folder; otherwise the information stays inside Kestrova.")},
        {QStringLiteral("appearance"),
         QStringLiteral("Appearance only changes how Kestrova looks. It does not affect inventory, prices, cleanup, POS, or website connections. If you do not care yet, leave the default Kestrova Classic settings.")},
        {QStringLiteral("csv_import"),
         QStringLiteral("Choose a CSV file with product rows. Kestrova looks for common columns like product name, barcode, SKU, price, quantity, image, and category.")},
        {QStringLiteral("platform_adapters"),
         QStringLiteral("Platform adapters are Kestrova's way of adapting to different businesses. An adapter says what a system can do, such as get inventory, push products, update prices, remove sold items, upload images, or only produce a file for manual import. If an adapter cannot prove a function safely, Kestrova should explain what is missing and block live automation.")},
    };
    return table;
}

// The steps welcome and review exist only here, and csv_import and platform_adapters only in
// HELP_TEXT, so neither table can stand in for the other.
const OrderedTexts& GUIDED_TIPS() {
    static const OrderedTexts table{
        {QStringLiteral("welcome"),
         QStringLiteral("Nothing connects to a real business system during setup. This is just building the user's profile.")},
        {QStringLiteral("guidance"),
         QStringLiteral("If the user says 'I don't know,' Guided Setup is the right choice.")},
        {QStringLiteral("business"),
         QStringLiteral("The business name is the only required field on this step. The email can stay blank for now.")},
        {QStringLiteral("inventory_source"),
         QStringLiteral("Ask: 'Where do you normally see the list of products?' File, website, email, dashboard, API, or handwritten/manual entry.")},
        {QStringLiteral("existing_stock"),
         QStringLiteral("If the business already has stock, teach Kestrova where to read it and which system is trusted when records disagree.")},
        {QStringLiteral("website"),
         QStringLiteral("If the business maintains online product listings, choose the closest platform. Unknown is okay during guided discovery.")},
        {QStringLiteral("price"),
         QStringLiteral("If prices do not change on a predictable schedule, leave Price Sync off.")},
        {QStringLiteral("cleanup"),
         QStringLiteral("The safest beginner option is 'Alert me only' or 'Do nothing automatically.'")},
        {QStringLiteral("pos"),
         QStringLiteral("If the business uses a cash register/sales system, that is usually the POS. Pick API when possible, dashboard/import when not.")},
        {QStringLiteral("sales_reports"),
         QStringLiteral("Keep sales insights on. Saving report files is optional, and the user\u2014not Kestrova\u2014chooses the folder.")},
        {QStringLiteral("appearance"),
         QStringLiteral("Default appearance is fine. This can always be changed later.")},
        {QStringLiteral("review"),
         QStringLiteral("Review should read like a receipt of choices. If anything looks wrong, go Back and change it.")},
    };
    return table;
}

namespace {
// Scans from the front and compares case-sensitively: "Cleanup" does not find "cleanup", and if a
// key were entered twice the first entry would win. The result points into the table passed in,
// which must outlive it; both callers pass a static table.
const QString* lookup(const OrderedTexts& table, const QString& key) {
    // The binding has to be a reference. With a plain auto, &text would point into a copy that
    // dies at the end of each loop pass.
    for (const auto& [k, text] : table)
        if (k == key) return &text;
    // A null pointer means the key is absent, which keeps that case apart from an entry whose text
    // is empty.
    return nullptr;
}
}  // namespace

// An unknown or empty topic is not an error. For example, "website" gets the fallback because the
// key here is website_inventory, while "cleanup" returns its own text.
QString get_help(const QString& topic) {
    if (const QString* text = lookup(HELP_TEXT(), topic)) return *text;
    // This sentence is not a table entry, so it never turns up as a search document.
    return QStringLiteral("Kestrova does not have a detailed help page for this item yet, but it will guide the user through the current step.");
}

// Expects a wizard step id, not a help topic: "price" finds its tip, "price_sync" gets the general
// advice below.
QString guided_tip(const QString& step) {
    if (const QString* text = lookup(GUIDED_TIPS(), step)) return *text;
    return QStringLiteral("Use the safest option if the user is unsure. They can change it later.");
}

}  // namespace kestrova
