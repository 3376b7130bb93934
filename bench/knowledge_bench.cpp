// Knowledge retrieval and the assistant's local path on a shop with ten connectors.
// Budget: retrieve with 10 connectors <= 10 ms.

#include "bench_fixtures.h"
#include "core/assistant/assistant_brain.h"
#include "core/assistant/rag.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrova;

// Five sources and five destinations across the connection types and platforms, with
// their details filled as the wizard writes them.
AppProfile ten_connector_profile(int items) {
    AppProfile p = bench::make_large_profile(items, 0, 200);
    p.sources.clear();
    const struct {
        const char* name;
        const char* access;
        const char* platform;
    } sources[] = {{"Supplier CSV", "file_import", "csv_file_exchange"},
                   {"Supplier Portal", "dashboard", "dashboard_automation"},
                   {"Warehouse API", "api", "custom_rest_api"},
                   {"Airtable Stock", "cms", "airtable_cms"},
                   {"Receipts", "email", "unknown"}};
    for (const auto& s : sources) {
        SourceProfile source;
        source.name = QString::fromLatin1(s.name);
        source.access_method = QString::fromLatin1(s.access);
        source.field_mapping = TextMap{{"platform", s.platform},  {"api_base_url", "https://api.example.com"},
                                       {"auth_type", "bearer"},    {"api_key", "sk-bench"},
                                       {"login_url", "https://portal.example.com"},
                                       {"identity_field", "sku"},  {"product_name", "title"},
                                       {"price_field", "price"},   {"quantity_field", "qty"}};
        p.sources.push_back(source);
    }
    const struct {
        const char* name;
        const char* type;
        const char* connection;
        const char* platform;
    } destinations[] = {{"Shopify POS", "pos", "api", "shopify"},
                        {"Register", "pos", "dashboard", "dashboard_automation"},
                        {"Wix Site", "website", "cms", "wix_cms"},
                        {"Woo Store", "website", "api", "woocommerce"},
                        {"Sheet Export", "website", "file_import", "google_sheets"}};
    for (const auto& d : destinations) {
        DestinationProfile destination;
        destination.name = QString::fromLatin1(d.name);
        destination.destination_type = QString::fromLatin1(d.type);
        destination.connection_type = QString::fromLatin1(d.connection);
        destination.enabled = true;
        destination.field_mapping = TextMap{{"platform", d.platform},  {"store_url", "https://shop.example.com"},
                                            {"admin_token", "tok"},    {"collection_or_table", "Products"},
                                            {"identity_field", "sku"}, {"sold_status_field", "sold"}};
        p.destinations.push_back(destination);
    }
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    return p;
}

void BM_Retrieve_TenConnectors(benchmark::State& state) {
    const AppProfile profile = ten_connector_profile(1000);
    const QString query = QStringLiteral("How do I push inventory to my Shopify POS and keep price sync safe?");
    for (auto _ : state) benchmark::DoNotOptimize(retrieve(query, &profile));
}
BENCHMARK(BM_Retrieve_TenConnectors)->Unit(benchmark::kMillisecond);

void BM_Retrieve_NoProfile(benchmark::State& state) {
    const QString query = QStringLiteral("How do I push inventory to my Shopify POS and keep price sync safe?");
    for (auto _ : state) benchmark::DoNotOptimize(retrieve(query, nullptr));
}
BENCHMARK(BM_Retrieve_NoProfile)->Unit(benchmark::kMillisecond);

// The context block a cloud request carries (retrieval with limit 6 and the connector facts).
void BM_KnowledgeContext_TenConnectors(benchmark::State& state) {
    const AppProfile profile = ten_connector_profile(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(_knowledge_context(QStringLiteral("dashboard"), QStringLiteral("what next?"), &profile, 6));
}
BENCHMARK(BM_KnowledgeContext_TenConnectors)->Unit(benchmark::kMillisecond);

// An exact identity look-up answered locally over a large inventory.
void BM_InventoryLookup_100kItems(benchmark::State& state) {
    AppProfile profile = ten_connector_profile(100000);
    profile.inventory[70000].identity_key = QStringLiteral("MUG-12345");
    for (auto _ : state)
        benchmark::DoNotOptimize(answer_dashboard_user(QStringLiteral("is MUG-12345 in stock?"), &profile, nullptr, false));
}
BENCHMARK(BM_InventoryLookup_100kItems)->Unit(benchmark::kMillisecond);

}  // namespace
