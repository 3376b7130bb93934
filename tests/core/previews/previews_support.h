#pragma once

// Small builders shared by the intake, readiness, preview and setup-check tests.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString / QStringList values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "[\n";
    for (const QString& s : list) *os << "  \"" << s.toStdString() << "\"\n";
    *os << ']';
}

namespace kestrova::test {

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
    for (int n = 0; n < count; ++n)
        items.push_back(item(QStringLiteral("SKU-%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(n),
                             QStringLiteral("1%1.5").arg(n)));
    return items;
}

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
    return destination(type, name, QStringLiteral("api"), true,
                       {{QStringLiteral("platform"), QStringLiteral("custom_rest_api")},
                        {QStringLiteral("api_base_url"), QStringLiteral("https://shop.example.test/api")},
                        {QStringLiteral("auth_type"), QStringLiteral("none")},
                        {QStringLiteral("inventory_endpoint"), QStringLiteral("/items")},
                        {QStringLiteral("update_endpoint"), QStringLiteral("/items/update")}});
}

}  // namespace kestrova::test
