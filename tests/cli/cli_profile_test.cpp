/*
 * Exercises the profile, outcomes, help and tip commands of the built program against a temporary
 * profile folder. The tests prepare profile.json through ProfileStore or as raw bytes, run the
 * command in a child process, then compare the files and the output. Exit codes carry the main
 * distinction: 1 for data that cannot be used, 2 for a wrong command line. A command that fails on
 * bad data must leave the profile byte for byte as it was.
 */
#include "cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

TEST(CliProfile, ShowOnAnEmptyFolder) {
    TempDir dir;
    const CliResult r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("show")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Business: Not set\nSetup style: Guided\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Operations: 0 succeeded, 0 failed, 0 blocked")));

    // The global --json option stands before the command here, and the same show command then
    // prints an object in place of the text lines.
    const CliResult j = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("--json"),
                                 QStringLiteral("profile"), QStringLiteral("show")});
    ASSERT_EQ(j.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("profile_lines")).toArray().size(), 10);

    const CliResult path = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("path")});
    EXPECT_EQ(path.out.trimmed(), dir.file(QStringLiteral("profile.json")));
}

TEST(CliProfile, ExportRedactsAndImportReplaces) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p;
    p.business.business_name = QStringLiteral("Shop");
    SourceProfile s;
    // This one value is searched for in the default export, in the command's own output and in the
    // export made with --include-secrets.
    s.field_mapping.set(QStringLiteral("api_token"), QStringLiteral("s3cret-value"));
    p.sources.push_back(s);
    store.save(p);

    const QString out = dir.file(QStringLiteral("export.json"));
    CliResult r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("export"), out});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QByteArray exported = TempDir::read(out);
    EXPECT_FALSE(exported.contains("s3cret-value"));
    // Redaction replaces the value and keeps its key, so the exported mapping still shows which
    // fields were set.
    EXPECT_TRUE(exported.contains("\"api_token\": \"[REDACTED]\""));
    EXPECT_FALSE(r.out.contains(QStringLiteral("s3cret-value")));

    const QString with = dir.file(QStringLiteral("with.json"));
    r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("export"), with,
                 QStringLiteral("--include-secrets")});
    ASSERT_EQ(r.exit_code, 0);
    // Finding the value here also proves that it was saved, so its absence from the first export
    // comes from redaction and not from a lost field.
    EXPECT_TRUE(TempDir::read(with).contains("s3cret-value"));

    // A broken import file fails and leaves profile.json as it was.
    const QByteArray before = TempDir::read(store.profile_path());
    const QString bad = dir.write(QStringLiteral("bad.json"), "{ not json");
    r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("import"), bad});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.err.isEmpty());
    // Comparing bytes is stricter than loading both versions: a rewrite with the same content but
    // another layout would fail too.
    EXPECT_EQ(TempDir::read(store.profile_path()), before);

    // A good one replaces it.
    AppProfile other;
    other.business.business_name = QStringLiteral("Other Shop");
    const QString good = dir.file(QStringLiteral("good.json"));
    // The import file is written in the test process, so the import is checked on the format that
    // export_profile produces.
    export_profile(other, good);
    r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("profile"), QStringLiteral("import"), good});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    // The store object dates from before the import, so load has to read what the child process
    // wrote and not return the profile saved earlier, named "Shop".
    EXPECT_EQ(store.load().business.business_name, QStringLiteral("Other Shop"));
}

TEST(CliProfile, UnreadableProfileFailsEveryCommandAndIsNotRewritten) {
    TempDir dir;
    // An array that is never closed, so parsing fails before any question of which fields are
    // present.
    dir.write(QStringLiteral("profile.json"), "[1, 2");
    // Even the two commands that merely print must fail: showing an empty profile instead would
    // hide that the owner's data could not be read.
    for (const QStringList& cmd : {QStringList{QStringLiteral("profile"), QStringLiteral("show")},
                                   QStringList{QStringLiteral("outcomes")},
                                   QStringList{QStringLiteral("profile"), QStringLiteral("export"), dir.file(QStringLiteral("x.json"))}}) {
        const CliResult r = run_cli(QStringList{QStringLiteral("--profile-dir"), dir.path()} + cmd);
        EXPECT_EQ(r.exit_code, 1) << cmd.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("not valid JSON"))) << r.err.toStdString();
    }
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("profile.json"))), QByteArray("[1, 2"));
}

TEST(CliProfile, UsageErrorsAndHelpTexts) {
    TempDir dir;
    const QStringList base{QStringLiteral("--profile-dir"), dir.path()};
    EXPECT_EQ(run_cli(base + QStringList{QStringLiteral("nonsense")}).exit_code, 2);
    EXPECT_EQ(run_cli(base + QStringList{QStringLiteral("profile"), QStringLiteral("export")}).exit_code, 2);
    EXPECT_EQ(run_cli(base + QStringList{QStringLiteral("outcomes"), QStringLiteral("--errors"), QStringLiteral("x")}).exit_code, 2);
    // The only call without a folder; with no command given it ends as a usage error like the
    // others.
    EXPECT_EQ(run_cli({}).exit_code, 2);

    CliResult r = run_cli(base + QStringList{QStringLiteral("help"), QStringLiteral("price_sync")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Price Sync is optional.")));
    // An unknown tip name is not an error message but falls back to general advice.
    r = run_cli(base + QStringList{QStringLiteral("tip"), QStringLiteral("nope")});
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Use the safest option if the user is unsure. They can change it later."));
    r = run_cli(base + QStringList{QStringLiteral("--json"), QStringLiteral("outcomes")});
    // A missing or non-numeric total becomes -1, so it cannot pass for the expected 0.
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("total")).toInt(-1), 0);
    // Neither the usage errors nor the help, tip and outcomes runs above may create a profile as a
    // side effect.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("profile.json"))));
}

}  // namespace
