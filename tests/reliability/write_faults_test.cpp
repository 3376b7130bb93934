// Every step of every other atomic writer fails in turn (the profile save has its own
// every-step test): the weekly report files, the image registry and the staged update
// installer. Each failure reaches the caller as an error of the writer's kind, the file
// it was replacing keeps its old bytes, and no temporary file stays behind.

#include "core/images/image_pipeline.h"
#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"
#include "core/updates/updater.h"
#include "reliability/qstring_print.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <map>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Folder contents: file name -> bytes.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = TempDir::read(QDir(folder).filePath(name));
    return files;
}

struct Writer {
    const char* name;
    QString folder;  // where the writer replaces its files
    // One complete write of content `version` into `folder`; the same version always
    // writes the same bytes.
    std::function<void(const QString& folder, int version)> write;
    QStringList kinds;  // acceptable error kinds
    // Writers of several files replace each in one step, not the set: after a failure
    // each file holds either its old bytes or its complete new bytes.
    bool several_files = false;
};

// Counts the low-level steps of one write, then fails each in turn.
int fail_every_step(const Writer& w) {
    int steps = 0;
    set_file_fault_hook([&](const char*) { ++steps; return false; });
    w.write(w.folder, 0);  // the first write succeeds and is what later failures must keep
    set_file_fault_hook(nullptr);
    const int total = steps;
    EXPECT_GE(total, 4) << w.name;
    const auto before = snapshot(w.folder);
    int injected = 0;
    for (int n = 1; n <= total; ++n) {
        int seen = 0;
        const char* step = "";
        set_file_fault_hook([&](const char* s) {
            if (++seen != n) return false;
            step = s;
            return true;
        });
        try {
            w.write(w.folder, n);
            ADD_FAILURE() << w.name << ": step " << n << " failed but the write reported success";
        } catch (const Error& e) {
            EXPECT_TRUE(w.kinds.contains(e.kind())) << w.name << " step " << n << ": " << e.kind().toStdString();
            EXPECT_FALSE(e.message().trimmed().isEmpty());
        }
        set_file_fault_hook(nullptr);
        ++injected;
        const auto after = snapshot(w.folder);
        if (!w.several_files) {
            // The file keeps its bytes; nothing else (no temporary) is left.
            EXPECT_EQ(after, before) << w.name << ": step " << n << " (" << step << ")";
            continue;
        }
        TempDir clean;
        w.write(clean.path(), n);
        const auto complete = snapshot(clean.path());
        for (const auto& [file, bytes] : after) {
            const auto old = before.find(file);
            const auto fresh = complete.find(file);
            const bool whole = (old != before.end() && old->second == bytes) ||
                               (fresh != complete.end() && fresh->second == bytes);
            EXPECT_TRUE(whole) << w.name << ": step " << n << " (" << step << ") left " << file.toStdString()
                               << " partly written or a temporary behind";
        }
        EXPECT_EQ(after.size(), before.size()) << w.name << ": step " << n;
        // The folder is left as it was before for the next step.
        for (const auto& [file, bytes] : before) QFile::remove(QDir(w.folder).filePath(file));
        for (const auto& [file, bytes] : before) {
            QFile f(QDir(w.folder).filePath(file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    set_file_fault_hook(nullptr);
    return injected;
}

// A 2 x 2 opaque PNG built by hand.
QByteArray tiny_png() {
    auto chunk = [](const char* type, const QByteArray& body) {
        QByteArray c;
        char len[4];
        qToBigEndian(quint32(body.size()), len);
        c.append(len, 4);
        QByteArray typed = QByteArray(type) + body;
        c += typed;
        char crc[4];
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc);
        c.append(crc, 4);
        return c;
    };
    QByteArray ihdr;
    char wh[4];
    qToBigEndian(quint32(2), wh);
    ihdr.append(wh, 4).append(wh, 4).append("\x08\x02\x00\x00\x00", 5);
    const QByteArray raw = QByteArray("\x00\xff\x00\x00\x00\xff\x00", 7) + QByteArray("\x00\x00\x00\xff\xff\xff\xff", 7);
    uLongf packed_size = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packed_size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    packed.truncate(qsizetype(packed_size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", {});
}

class FixedResponse : public HttpClient {
public:
    QByteArray body;
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse r;
        r.status = 200;
        r.body = body;
        r.final_url = request.url;
        return r;
    }
};

}  // namespace

TEST(WriteFaults, EveryStepOfEveryAtomicWriterFailsCleanly) {
    TempDir dir;
    int injected = 0;

    // Weekly report files.
    {
        AppProfile profile;
        SaleEvent sale;
        sale.product_name = QStringLiteral("Blue mug");
        sale.gross_sales = QStringLiteral("9.99");
        sale.sold_at = QStringLiteral("2026-12-15T10:00:00+00:00");
        profile.sales.push_back(sale);
        const QString reports = dir.file(QStringLiteral("reports"));
        QDir().mkpath(reports);
        injected += fail_every_step({"weekly report files", reports,
                                     [&](const QString& folder, int version) {
                                         AppProfile p = profile;
                                         p.sales[0].quantity = version + 1;  // new content per version
                                         const WeeklySalesSummary s =
                                             summarize_sales(p, QDate(2026, 12, 14), QDate(2026, 12, 20));
                                         write_weekly_report_files(p, s, folder);
                                     },
                                     {"OSError", "PermissionError", "FileExistsError", "NotADirectoryError"},
                                     true});
    }

    // Image registry (and the derivative itself, which the first prepare writes).
    {
        const QString cache = dir.file(QStringLiteral("images"));
        ScopedEnv env("KESTROVA_PUBLIC_IMAGE_CACHE", QFile::encodeName(cache));
        const QString source = dir.write(QStringLiteral("mug.png"), tiny_png());
        const PreparedImage prepared = prepare_image(source, QStringLiteral("Main Website"));
        injected += fail_every_step({"image registry", cache,
                                     [&](const QString&, int version) {
                                         record_image_result(prepared, version % 2 == 0, QStringLiteral("Main Website"),
                                                             QStringLiteral("HTTP 200"));
                                     },
                                     {"ImageCacheWriteError"}});
    }

    // Staged update installer.
    {
        const QString staging = dir.file(QStringLiteral("updates"));
        FixedResponse client;
        injected += fail_every_step({"staged installer", staging,
                                     [&](const QString& folder, int version) {
                                         client.body = "MZ installer build " + QByteArray::number(version);
                                         UpdateInfo info;
                                         info.version = QStringLiteral("9.9.9");
                                         info.installer_url = QStringLiteral("https://updates.invalid/Kestrova_Setup.exe");
                                         info.sha256 = QString::fromLatin1(
                                             QCryptographicHash::hash(client.body, QCryptographicHash::Sha256).toHex());
                                         stage_update(info, folder, 1000, client);
                                     },
                                     {"FileError"}});
    }
    std::printf("injected write failures: %d\n", injected);
    RecordProperty("injected_failures", injected);
}
