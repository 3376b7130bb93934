/*
 * Builds in-memory profiles for the tests and teaches GoogleTest to print Qt strings. Small
 * builders fill one item, source or destination, and larger ones combine them into an item list or
 * a whole shop profile. They return plain values with no shared state, so a test can change its
 * copy freely. The functions are inline because several test files include this header, and
 * ordinary definitions would clash when linked.
 */
#pragma once

// Small builders shared by the intake, readiness, preview and setup-check tests.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString / QStringList values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds PrintTo through argument-dependent lookup, so these overloads stay in the
// global namespace with the Qt types; inside kestrova::test they would not be picked up. Each
// entry is quoted on its own line, which makes empty strings and stray spaces visible.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "[\n";
    for (const QString& s : list) *os << "  \"" << s.toStdString() << "\"\n";
    *os << ']';
}

namespace kestrova::test {

// Price defaults to an empty string, which counts as no price, and quantity to "1". Both are text,
// so tests can also pass blank values such as " ".
inline InventoryItem item(const QString& identity, const QString& name, const QString& price = {},
                          const QString& quantity = QStringLiteral("1")) {
    InventoryItem i;
    i.identity_key = identity;
    i.product_name = name;
    i.price = price;
    i.quantity = quantity;
    return i;
}

// `count` items "SKU-00".."SKU-nn" named "Item n" priced "1n.5".
inline std::vector<InventoryItem> numbered_items(int count) {
    std::vector<InventoryItem> items;
    // The key is padded to two digits and the price puts a 1 before the number: n = 0 gives
    // "SKU-00" and "10.5", n = 13 gives "SKU-13" and "113.5". Keys are unique, and a count of zero
    // or less gives an empty list.
    for (int n = 0; n < count; ++n)
        items.push_back(item(QStringLiteral("SKU-%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(n),
                             QStringLiteral("1%1.5").arg(n)));
    return items;
}

// The enabled flag has no default, so each caller states whether the destination is active.
// Details left out give an empty field_mapping, which is how tests set up a connector with missing
// facts.
inline DestinationProfile destination(const QString& type, const QString& name, const QString& connection,
                                      bool enabled, TextMap details = {}) {
    DestinationProfile d;
    d.destination_type = type;
    d.name = name;
    d.connection_type = connection;
    d.enabled = enabled;
    d.field_mapping = std::move(details);
    return d;
}

// Takes no enabled flag, unlike destination. Note the argument order: source_type says where the
// stock comes from, access how it is reached, and both are plain strings that the compiler cannot
// tell apart.
inline SourceProfile source(const QString& name, const QString& source_type, const QString& access,
                            TextMap details = {}) {
    SourceProfile s;
    s.name = name;
    s.source_type = source_type;
    s.access_method = access;
    s.field_mapping = std::move(details);
    return s;
}

// An API destination that can plan every inventory action (no credentials).
inline DestinationProfile planned_api_destination(const QString& type, const QString& name) {
    // These facts are enough for the push, price, clean-up and safe-test previews to report "can
    // attempt". Removing one can turn a planned run into a blocked one, which changes both the
    // detail lines and the number of recorded outcomes.
    return destination(type, name, QStringLiteral("api"), true,
                       {{QStringLiteral("platform"), QStringLiteral("custom_rest_api")},
                        {QStringLiteral("api_base_url"), QStringLiteral("https://shop.example.test/api")},
                        {QStringLiteral("auth_type"), QStringLiteral("none")},
                        {QStringLiteral("inventory_endpoint"), QStringLiteral("/items")},
                        {QStringLiteral("update_endpoint"), QStringLiteral("/items/update")}});
}

}  // namespace kestrova::test

namespace kestrova::test {

// A shop part-way through setup: two sources, a named POS over an API (with a credential),
// a website dashboard connector, a disabled unnamed website, and fourteen items.
inline AppProfile realistic_shop_profile() {
    // Mixes finished and unfinished parts on purpose of coverage: the dashboard website has a
    // login_url and a page hint but no selectors, and the last destination has no name, an unknown
    // connection and is disabled.
    AppProfile p;
    p.business.business_name = QStringLiteral("Maple & Thread Boutique");
    p.business.owner_name = QStringLiteral("Ana Ruiz");
    p.sources = {
        source(QStringLiteral("Spring Order CSV"), QStringLiteral("csv_file"), QStringLiteral("file_import"),
               {{QStringLiteral("platform"), QStringLiteral("csv_file_exchange")},
                {QStringLiteral("template_or_sample_file"), QStringLiteral("/srv/shop/spring.csv")}}),
        source(QStringLiteral("Supplier Portal"), QStringLiteral("supplier_portal"), QStringLiteral("dashboard"),
               {{QStringLiteral("login_url"), QStringLiteral("https://portal.example.test/login")}}),
    };
    p.destinations = {
        destination(QStringLiteral("pos"), QStringLiteral("Square Till"), QStringLiteral("api"), true,
                    {{QStringLiteral("platform"), QStringLiteral("custom_rest_api")},
                     {QStringLiteral("api_base_url"), QStringLiteral("https://pos.example.test/v2")},
                     {QStringLiteral("auth_type"), QStringLiteral("bearer")},
                     {QStringLiteral("api_token"), QStringLiteral("tok-SECRET-4242")},
                     {QStringLiteral("inventory_endpoint"), QStringLiteral("/catalog")}}),
        destination(QStringLiteral("website"), QStringLiteral("Wix Storefront"), QStringLiteral("dashboard"), true,
                    {{QStringLiteral("platform"), QStringLiteral("wix_cms")},
                     {QStringLiteral("login_url"), QStringLiteral("https://manage.example.test")},
                     {QStringLiteral("product_page_hint"), QStringLiteral("Store Products")}}),
        destination(QStringLiteral("website"), QString(), QStringLiteral("unknown"), false),
    };
    // Of the fourteen items, index 3 needs review and index 5 is sold, which leaves 12 that are
    // neither. Index 7 keeps its key but loses its name, so it exercises the text shown for a
    // missing name.
    p.inventory = numbered_items(14);
    p.inventory[3].needs_review = true;
    p.inventory[3].review_reason = QStringLiteral("Missing identity");
    p.inventory[5].sold_or_removed = true;
    p.inventory[7].product_name = QString();
    p.price_profile.enabled = true;
    p.price_profile.mode = QStringLiteral("one_daily_price");
    p.price_profile.daily_prices = {{QStringLiteral("monday"), QStringLiteral("10")}};
    p.cleanup_profile.enabled = true;
    p.cleanup_profile.sold_item_action = QStringLiteral("remove");
    // Every item has the default quantity of "1", which lies below this threshold of 2.
    p.cleanup_profile.low_inventory_threshold = QStringLiteral("2");
    p.existing_stock.enabled = true;
    p.existing_stock.intake_mode = QStringLiteral("compare_pos_website");
    p.existing_stock.source_of_truth = QStringLiteral("review_conflicts");
    p.sales_report.file_output_enabled = true;
    // File output is on while the folder is one that is not expected to exist, so the setup check
    // takes its missing-folder path.
    p.sales_report.reports_directory = QStringLiteral("/nonexistent/kestrova-reports");
    return p;
}

}  // namespace kestrova::test
