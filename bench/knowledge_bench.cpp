// Knowledge retrieval and the assistant's local path on a shop with ten connectors.
// Budget: retrieve with 10 connectors <= 10 ms.

#include "bench_fixtures.h"
#include "core/assistant/assistant_brain.h"
#include "core/assistant/rag.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrova;

AppProfile ten_connector_profile(int items) { return bench::connector_profile(items, 5); }

void BM_Retrieve_TenConnectors(benchmark::State& state) {
    const AppProfile profile = ten_connector_profile(1000);
    const QString query = QStringLiteral("How do I push inventory to my Shopify POS and keep price sync safe?");
    for (auto _ : state) benchmark::DoNotOptimize(retrieve(query, &profile));
}
BENCHMARK(BM_Retrieve_TenConnectors)->Unit(benchmark::kMillisecond);

// Growth with the number of connectors (sources + destinations): 10 and 40 on the same
// shop. Time per call should grow no faster than the connector count.
void BM_Retrieve_Connectors(benchmark::State& state) {
    const AppProfile profile = bench::connector_profile(1000, int(state.range(0)) / 2);
    const QString query = QString::fromLatin1(bench::KNOWLEDGE_QUERY);
    for (auto _ : state) benchmark::DoNotOptimize(retrieve(query, &profile));
}
BENCHMARK(BM_Retrieve_Connectors)->Arg(10)->Arg(40)->ArgName("connectors")->Unit(benchmark::kMillisecond);

// Growth with the inventory: 10 connectors on shops of 1k and 100k items.
void BM_Retrieve_Items(benchmark::State& state) {
    const AppProfile profile = bench::connector_profile(int(state.range(0)), 5);
    const QString query = QString::fromLatin1(bench::KNOWLEDGE_QUERY);
    for (auto _ : state) benchmark::DoNotOptimize(retrieve(query, &profile));
}
BENCHMARK(BM_Retrieve_Items)->Arg(1000)->Arg(100000)->ArgName("items")->Unit(benchmark::kMillisecond);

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
