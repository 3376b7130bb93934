#pragma once

// Deterministic profiles for the crash-safety test: generation g always has the same
// content (apart from business.updated_at, which every save stamps), so a profile found on
// disk can be checked against the exact generation it claims to be.

#include "core/profile/models.h"

#include <QString>

#include <optional>

namespace kestrova::test {

// Inventory size of generation g: grows, then wraps, so files range from a few KB to over
// a megabyte (several write calls).
inline int generation_items(qint64 g) { return 40 + int(g % 400) * 8; }

inline AppProfile generation_profile(qint64 g) {
    AppProfile p;
    p.business.id = QStringLiteral("business_crash00");
    p.business.business_name = QStringLiteral("Generation %1").arg(g);
    p.business.owner_name = QStringLiteral("Zo\u00eb \u00c5str\u00f6m");
    p.business.created_at = QStringLiteral("2026-01-01T00:00:00+00:00");
    p.business.updated_at = QStringLiteral("2026-01-01T00:00:00+00:00");
    const int n = generation_items(g);
    p.inventory.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        InventoryItem item;
        item.id = QStringLiteral("item_%1").arg(i, 12, 16, QLatin1Char('0'));
        item.product_name = QStringLiteral("Caf\u00e9 mug %1 of generation %2 \U0001F375").arg(i).arg(g);
        item.identity_key = QStringLiteral("SKU-%1-%2").arg(g).arg(i);
        item.identity_kind = QStringLiteral("sku");
        item.price = QStringLiteral("%1.99").arg(i % 50);
        item.quantity = QString::number(i % 7);
        item.imported_at = QStringLiteral("2026-01-02T03:04:05+00:00");
        item.updated_at = item.imported_at;
        p.inventory.push_back(std::move(item));
    }
    return p;
}

// The generation a loaded profile claims ("Generation N"), or nothing.
inline std::optional<qint64> generation_of(const AppProfile& p) {
    const QString prefix = QStringLiteral("Generation ");
    if (!p.business.business_name.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const qint64 g = p.business.business_name.mid(prefix.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(g) : std::nullopt;
}

}  // namespace kestrova::test
