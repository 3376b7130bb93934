// kestrova-bench-fixtures OUT: writes the inputs scripts/bench times kestrova-cli on, from
// fixed seeds, into the folder OUT (which should be a temporary one):
//
//   profiles/large/              100k items, 100k sales, 2000 outcomes
//   profiles/intake/             one CSV source, title simplification off
//   profiles/intake-simplify/    the same source with simplification on
//   profiles/xlsx/               one spreadsheet source
//   profiles/pos/                100k items the POS file's SKUs point into
//   profiles/sales-1m/           1M sales, a tenth of them in the week of 2024-03-04
//   profiles/knowledge/          5 sources and 5 destinations on a shop of 1000 items
//   files/inventory_100k.csv     supplier inventory files (the 100k one is also the source
//   files/inventory_1m.csv       of the workbook scripts/bench writes with a spreadsheet writer)
//   files/pos_100k.csv           a POS line-item export
//   files/photo_24mp.jpg         a 6000 x 4000 photograph
//
// Exit status 0 when everything was written, 1 otherwise. Each step prints its name.

#include "bench_fixtures.h"
#include "photo_fixture.h"

#include "core/profile/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

namespace {

using namespace kestrova;

bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

void save_profile(const QString& dir, AppProfile profile) {
    ProfileStore store(dir);
    profile.setup.completed = true;
    store.save(profile);
}

SourceProfile file_source(const char* type, bool simplify) {
    SourceProfile s;
    s.name = QStringLiteral("Supplier File");
    s.source_type = QString::fromLatin1(type);
    s.access_method = QStringLiteral("file_import");
    s.simplify_product_titles = simplify;
    return s;
}

AppProfile single_source_profile(const char* type, bool simplify) {
    AppProfile p;
    p.business.business_name = QStringLiteral("Benchmark Goods");
    p.sources.push_back(file_source(type, simplify));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrova-bench-fixtures OUT\n");
        return 2;
    }
    if (VIPS_INIT(argv[0]) != 0) return 1;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString profiles = out.filePath(QStringLiteral("profiles"));
    const QString files = out.filePath(QStringLiteral("files"));
    if (!QDir().mkpath(profiles) || !QDir().mkpath(files)) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    auto profile_dir = [&](const char* name) { return QDir(profiles).filePath(QString::fromLatin1(name)); };
    auto file = [&](const char* name) { return QDir(files).filePath(QString::fromLatin1(name)); };

    bool ok = true;
    auto step = [&](const char* name, const std::function<bool()>& work) {
        QElapsedTimer t;
        t.start();
        bool done = false;
        try {
            done = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name, e.what());
        } catch (...) {
        }
        std::printf("  %-26s %s (%.1f s)\n", name, done ? "written" : "FAILED", double(t.elapsed()) / 1000.0);
        std::fflush(stdout);
        ok = ok && done;
    };

    step("large profile", [&] {
        save_profile(profile_dir("large"), bench::make_large_profile(100000, 100000, 2000));
        return true;
    });
    step("intake profiles", [&] {
        save_profile(profile_dir("intake"), single_source_profile("csv_file", false));
        save_profile(profile_dir("intake-simplify"), single_source_profile("csv_file", true));
        save_profile(profile_dir("xlsx"), single_source_profile("spreadsheet_file", false));
        return true;
    });
    step("inventory_100k.csv", [&] { return bench::write_inventory_csv(file("inventory_100k.csv"), 100000, 13) > 0; });
    step("inventory_1m.csv", [&] { return bench::write_inventory_csv(file("inventory_1m.csv"), 1000000, 7) > 0; });
    step("pos profile", [&] {
        save_profile(profile_dir("pos"), bench::pos_inventory_profile(100000));
        return true;
    });
    step("pos_100k.csv", [&] { return write_bytes(file("pos_100k.csv"), bench::pos_sales_csv(100000)); });
    step("sales-1m profile", [&] {
        save_profile(profile_dir("sales-1m"), bench::sales_profile(1000000, 10));
        return true;
    });
    step("knowledge profile", [&] {
        save_profile(profile_dir("knowledge"), bench::connector_profile(1000, 5));
        return true;
    });
    step("photo_24mp.jpg", [&] { return write_bytes(file("photo_24mp.jpg"), bench::make_photo(6000, 4000)); });
    vips_shutdown();
    return ok ? 0 : 1;
}
