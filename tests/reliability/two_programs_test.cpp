// Two Kestrova programs on one data folder at once: real kestrova-cli processes saving in
// loops, and a program that keeps the folder's lock. Every command that reported success
// has its change on disk, every command that failed left the profile as it was, and the
// file always reads.

#include "cli/cli_support.h"
#include "core/io/error.h"
#include "core/profile/store.h"
#include "reliability/lock_holder.h"
#include "reliability/qstring_print.h"
#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <map>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The macro has to be a string literal, since it is joined to the path at compile time. The loops
// therefore run the binary from the build tree, not an installed one.
const QString CLI = QStringLiteral(KESTROVA_BINARY_DIR "/src/cli/kestrova-cli");

// A shell loop running `kestrova-cli` `count` times; each run prints "{i} {exit status}".
class CliLoop {
public:
    // Returns as soon as the shell has been started, so two objects made one after the other run
    // side by side. The command is pasted into the script as shell text: `$TAG`, `$DIR` and `$i`
    // in it are expanded afresh on each run, and it must bring its own quotes.
    CliLoop(const QString& folder, const QString& tag, int count, const QString& command) {
        // The command's own output is thrown away so that stdout carries nothing but the number
        // and status pairs that finish() parses. The command is filled in last, so a percent sign
        // in it is not taken for a placeholder.
        const QString script = QStringLiteral(
            "i=0; while [ $i -lt %1 ]; do \"$CLI\" --profile-dir \"$DIR\" %2 >/dev/null 2>>\"$ERRLOG\"; "
            "echo \"$i $?\"; i=$((i+1)); done").arg(count).arg(command);
        // Paths travel as environment variables, not as script text, so spaces or quotes in them
        // need no escaping.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CLI"), CLI);
        env.insert(QStringLiteral("DIR"), folder);
        env.insert(QStringLiteral("TAG"), tag);
        // The log sits beside the data folder, not in it, because a test compares the folder's
        // exact file list. The `..` resolves only if the folder exists, so a profile must be
        // stored before a loop starts.
        env.insert(QStringLiteral("ERRLOG"), folder + QStringLiteral("/../") + tag + QStringLiteral(".err"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    }
    // Exit status of each run, by run number.
    std::map<int, int> finish() {
        // Waits up to five minutes. A loop that runs out of time shows up as missing run numbers,
        // which is why callers check the size of the map first.
        process_.waitForFinished(300000);
        std::map<int, int> status;
        // A line "7 0" becomes status[7] = 0. The empty piece after the last newline has only one
        // part and is skipped.
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2) status[parts[0].toInt()] = parts[1].toInt();
        }
        return status;
    }

private:
    // Destroying a QProcess kills a shell that is still running, so an assertion that leaves the
    // test early also stops the loop from starting more runs.
    QProcess process_;
};

// Counts matches instead of stopping at the first, so a sale stored twice is noticed as well as a
// lost one.
int count_sales_named(const AppProfile& p, const QString& name) {
    int n = 0;
    for (const auto& s : p.sales) n += s.product_name == name;
    return n;
}

}  // namespace

TEST(TwoPrograms, TwoLoopsRecordingSalesKeepEveryAcknowledgedSale) {
    TempDir top;
    const QString folder = top.file(QStringLiteral("data"));
    // Creates the profile before the loops compete for it; this sale is the extra one in the total
    // below.
    ASSERT_EQ(run_cli({QStringLiteral("--profile-dir"), folder, QStringLiteral("sales"), QStringLiteral("record"),
                       QStringLiteral("--name"), QStringLiteral("Seed")})
                  .exit_code,
              0);
    const int runs = 40;
    // The shell turns the name into A-0 to A-39 and B-0 to B-39, so each run's sale can be traced
    // back to its exit status.
    const QString record = QStringLiteral(
        "sales record --name \"$TAG-$i \xF0\x9F\x8C\xB8\" --quantity 2 --amount 3.50");
    CliLoop a(folder, QStringLiteral("A"), runs, record);
    CliLoop b(folder, QStringLiteral("B"), runs, record);
    const auto done_a = a.finish();
    const auto done_b = b.finish();
    // The checks below visit only the runs that were reported, so a missing run would otherwise
    // pass unnoticed.
    ASSERT_EQ(int(done_a.size()), runs);
    ASSERT_EQ(int(done_b.size()), runs);

    AppProfile stored;
    ASSERT_NO_THROW(stored = ProfileStore(folder).load()) << TempDir::read(folder + "/profile.json").right(200).constData();
    int acknowledged = 0;
    for (const auto& [tag, done] : {std::pair{QStringLiteral("A"), done_a}, std::pair{QStringLiteral("B"), done_b}}) {
        for (const auto& [i, status] : done) {
            const QString name = QStringLiteral("%1-%2 \xF0\x9F\x8C\xB8").arg(tag).arg(i);
            if (status == 0) ++acknowledged;
            EXPECT_EQ(count_sales_named(stored, name), status == 0 ? 1 : 0) << name.toStdString() << " exited " << status;
        }
    }
    // Catches sales the name checks cannot see, such as a lost seed or a garbled name: 80
    // successful runs must give 81 sales.
    EXPECT_EQ(int(stored.sales.size()), acknowledged + 1);
    // Waiting for the other loop is part of every run here; none needs to give up.
    EXPECT_EQ(acknowledged, 2 * runs) << TempDir::read(top.file(QStringLiteral("A.err"))).constData()
                                      << TempDir::read(top.file(QStringLiteral("B.err"))).constData();
    // Hidden and system entries are listed too, so a leftover temporary file fails the comparison.
    // QDir sorts by name, which puts profile.json before profile.lock.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{QStringLiteral("profile.json"), QStringLiteral("profile.lock")}));
}

TEST(TwoPrograms, TwoLoopsImportingInventoryIntoALargeProfileKeepEveryApprovedItem) {
    TempDir top;
    const QString folder = top.file(QStringLiteral("data"));
    {
        AppProfile large;
        large.setup.completed = true;
        large.sources.push_back(SourceProfile{});
        large.inventory.resize(20000);
        // Keys are a 1 and nine digits, so item 42 gets 1000000042. Imported barcodes start with 2
        // or 3 and cannot collide with them.
        for (int i = 0; i < 20000; ++i) {
            large.inventory[std::size_t(i)].product_name = QStringLiteral("Stock item %1 \xF0\x9F\x8C\xB8").arg(i);
            large.inventory[std::size_t(i)].identity_key = QStringLiteral("1%1").arg(i, 9, 10, QLatin1Char('0'));
        }
        ProfileStore(folder).save(large);
    }
    const int runs = 15;
    for (const char* tag : {"A", "B"})
        for (int i = 0; i < runs; ++i) {
            QByteArray csv = "Product Name,Barcode,Price\n";
            // The barcode is the loop's digit, the run in four digits and the row: loop A, run 7,
            // row 2 gives 200072. No two rows of any file share one.
            for (int r = 0; r < 3; ++r)
                csv += QStringLiteral("\"%1-%2 mug \xE2\x80\x8F%3\",%4%5%6,9.99\n")
                           .arg(QLatin1String(tag)).arg(i).arg(r)
                           .arg(tag[0] == 'A' ? 2 : 3).arg(i, 4, 10, QLatin1Char('0')).arg(r)
                           .toUtf8();
            top.write(QStringLiteral("%1-%2.csv").arg(QLatin1String(tag)).arg(i), csv);
        }
    const QString import = QStringLiteral("inventory import \"$DIR/../$TAG-$i.csv\" --approve");
    CliLoop a(folder, QStringLiteral("A"), runs, import);
    CliLoop b(folder, QStringLiteral("B"), runs, import);
    const auto done_a = a.finish();
    const auto done_b = b.finish();
    ASSERT_EQ(int(done_a.size()), runs);
    ASSERT_EQ(int(done_b.size()), runs);

    AppProfile stored;
    ASSERT_NO_THROW(stored = ProfileStore(folder).load());
    std::map<QString, int> items;
    for (const auto& item : stored.inventory) ++items[item.identity_key];
    int acknowledged = 0;
    for (const auto& [digit, done] : {std::pair{2, done_a}, std::pair{3, done_b}}) {
        for (const auto& [i, status] : done) {
            acknowledged += status == 0;
            // Looks for the three rows of one file separately, so an import stored only in part
            // fails whatever its exit status. A key not in the map reads as 0.
            for (int r = 0; r < 3; ++r) {
                const QString key = QStringLiteral("%1%2%3").arg(digit).arg(i, 4, 10, QLatin1Char('0')).arg(r);
                EXPECT_EQ(items[key], status == 0 ? 1 : 0) << key.toStdString() << " exited " << status;
            }
        }
    }
    EXPECT_EQ(acknowledged, 2 * runs);
    EXPECT_EQ(stored.inventory.size(), std::size_t(20000 + 3 * acknowledged));
}

TEST(TwoPrograms, AListingNobodyReadsYetDoesNotKeepOtherProgramsWaiting) {
    TempDir top;
    const QString folder = top.file(QStringLiteral("data"));
    {
        AppProfile large;
        // The names alone come to several hundred kilobytes, far more than a pipe usually holds,
        // so the listing cannot finish until someone reads it.
        large.inventory.resize(20000);
        for (int i = 0; i < 20000; ++i) {
            large.inventory[std::size_t(i)].product_name = QStringLiteral("Stock item %1 \xF0\x9F\x8C\xB8").arg(i);
            large.inventory[std::size_t(i)].identity_key = QStringLiteral("1%1").arg(i, 9, 10, QLatin1Char('0'));
        }
        ProfileStore(folder).save(large);
    }
    // `kestrova-cli inventory list | less`: the list stalls on a full pipe until it is read.
    for (const QStringList& listing : {QStringList{QStringLiteral("inventory"), QStringLiteral("list")},
                                       QStringList{QStringLiteral("--json"), QStringLiteral("inventory"),
                                                   QStringLiteral("list")}}) {
        QProcess pager;
        pager.start(CLI, QStringList{QStringLiteral("--profile-dir"), folder} + listing);
        ASSERT_TRUE(pager.waitForReadyRead(60000));  // it has begun to print, and stalls
        // Nothing reads from the pager during this call, so the sale succeeds only if the stalled
        // listing is not holding the lock.
        const CliResult r = run_cli({QStringLiteral("--profile-dir"), folder, QStringLiteral("sales"),
                                     QStringLiteral("record"), QStringLiteral("--name"), QStringLiteral("Meanwhile")});
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        QByteArray listed;
        // Both conditions are needed: the process may exit while its last output is still waiting
        // to be read.
        while (pager.state() == QProcess::Running || pager.bytesAvailable() > 0) {
            pager.waitForReadyRead(1000);
            listed += pager.readAllStandardOutput();
        }
        EXPECT_EQ(pager.exitCode(), 0);
        // The last item must arrive although the profile was saved again in the middle of the
        // listing.
        EXPECT_TRUE(listed.contains("Stock item 19999")) << "the list was cut short";
    }
    // One sale for each of the two listing forms.
    EXPECT_EQ(count_sales_named(ProfileStore(folder).load(), QStringLiteral("Meanwhile")), 2);
}

TEST(TwoPrograms, ACommandGivesUpWhileAnotherProgramKeepsTheProfile) {
    TempDir top;
    const QString folder = top.file(QStringLiteral("data"));
    ASSERT_EQ(run_cli({QStringLiteral("--profile-dir"), folder, QStringLiteral("sales"), QStringLiteral("record"),
                       QStringLiteral("--name"), QStringLiteral("Seed")})
                  .exit_code,
              0);
    // The export is made before the lock is taken, so the import below has a valid file and can
    // fail only because of the lock.
    const QString exported = top.file(QStringLiteral("copy.json"));
    ASSERT_EQ(run_cli({QStringLiteral("--profile-dir"), folder, QStringLiteral("profile"), QStringLiteral("export"),
                       exported})
                  .exit_code,
              0);
    const QByteArray before = TempDir::read(folder + QStringLiteral("/profile.json"));
    const QStringList commands[] = {
        {QStringLiteral("sales"), QStringLiteral("record"), QStringLiteral("--name"), QStringLiteral("Late")},
        {QStringLiteral("profile"), QStringLiteral("import"), exported},
    };
    LockHolder other(folder);
    // Without the lock really held, the commands would succeed and the test would prove nothing
    // about waiting.
    ASSERT_TRUE(other.held());
    for (const QStringList& command : commands) {
        const CliResult r = run_cli(QStringList{QStringLiteral("--profile-dir"), folder} + command);
        EXPECT_EQ(r.exit_code, 1) << command.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(r.err, QStringLiteral("The profile is in use by another Kestrova program; try again.\n"))
            << command.join(QLatin1Char(' ')).toStdString();
        // Compares raw bytes, so any change to the stored file counts, not just a changed sale.
        EXPECT_EQ(TempDir::read(folder + QStringLiteral("/profile.json")), before) << command.join(QLatin1Char(' ')).toStdString();
    }
    other.let_go();
    const CliResult r = run_cli({QStringLiteral("--profile-dir"), folder, QStringLiteral("sales"), QStringLiteral("record"),
                                 QStringLiteral("--name"), QStringLiteral("Late")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    // Exactly one: the refused attempt under the same name left nothing behind to be saved later.
    EXPECT_EQ(count_sales_named(ProfileStore(folder).load(), QStringLiteral("Late")), 1);
}
