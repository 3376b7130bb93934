#pragma once

// Deterministic fixtures shared by the benchmarks.

#include "core/profile/models.h"

#include <QString>

#include <random>

namespace kestrova::bench {

// A shop with `items` inventory items, `sales` sale events and `outcomes` outcome records,
// with realistic text lengths (~70 MB for 100k / 100k / 2000).
inline AppProfile make_large_profile(int items, int sales, int outcomes, unsigned seed = 42) {
    std::mt19937 rng(seed);
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const words[] = {"Organic", "Coffee", "Beans", "Ceramic", "Mug", "Blue", "Large", "Cotton",
                                        "T-Shirt", "Wireless", "Charger", "USB-C", "Leather", "Wallet", "Candle",
                                        "Lavender", "Notebook", "A5", "Dotted", "Steel", "Water", "Bottle", "Caf\u00e9"};
    auto title = [&] {
        QString t;
        const int n = num(3, 5);
        for (int i = 0; i < n; ++i) {
            if (i) t += QLatin1Char(' ');
            t += QString::fromUtf8(words[num(0, int(std::size(words)) - 1)]);
        }
        return t;
    };
    AppProfile p;
    p.business.business_name = QStringLiteral("Benchmark Goods");
    SourceProfile s;
    s.name = QStringLiteral("Supplier CSV");
    s.field_mapping.set(QStringLiteral("platform"), QStringLiteral("csv"));
    p.sources.push_back(s);
    p.inventory.reserve(std::size_t(items));
    for (int i = 0; i < items; ++i) {
        InventoryItem it;
        it.product_name = title();
        it.original_product_name = it.product_name + QStringLiteral(" X-") + QString::number(num(100, 999));
        it.product_description = it.product_name;
        it.identity_key = QString::number(400000000000LL + i);
        it.identity_kind = QStringLiteral("barcode");
        it.price = QStringLiteral("%1.%2").arg(num(1, 300)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        it.quantity = QString::number(num(0, 500));
        if (i % 4 == 0) it.image_path = QStringLiteral("images/%1.jpg").arg(i);
        it.category = QStringLiteral("Category %1").arg(num(1, 40));
        it.source_profile_id = s.id;
        it.source_batch_id = QStringLiteral("batch_%1").arg(i / 1000);
        p.inventory.push_back(std::move(it));
    }
    p.sales.reserve(std::size_t(sales));
    for (int i = 0; i < sales; ++i) {
        SaleEvent e;
        e.external_id = QStringLiteral("R-%1").arg(i);
        e.product_identity = QString::number(400000000000LL + num(0, std::max(0, items - 1)));
        e.product_name = title();
        e.sold_at = QStringLiteral("2026-0%1-1%2T1%3:2%4:00+00:00").arg(num(1, 9)).arg(num(0, 9)).arg(num(0, 9)).arg(num(0, 9));
        e.category = QStringLiteral("Category %1").arg(num(1, 40));
        e.category_source = QStringLiteral("pos");
        e.quantity = num(1, 5);
        e.unit_price = QStringLiteral("%1.%2").arg(num(1, 300)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        e.gross_sales = e.unit_price;
        e.source_name = QStringLiteral("pos_sales.csv");
        e.source_record_hash = QStringLiteral("%1").arg(quint64(rng()) * quint64(rng()), 16, 16, QLatin1Char('0')).repeated(4);
        p.sales.push_back(std::move(e));
    }
    for (int i = 0; i < outcomes; ++i) {
        OutcomeRecord o;
        o.operation = QStringLiteral("get_inventory");
        o.context_key = s.id;
        o.status = i % 7 == 0 ? QStringLiteral("failure") : QStringLiteral("success");
        o.evidence = QStringLiteral("Saved %1 item(s); skipped %2.").arg(num(0, 500)).arg(num(0, 20));
        o.procedure = QStringLiteral("Import csv_file");
        p.outcomes.push_back(std::move(o));
    }
    return p;
}

}  // namespace kestrova::bench
