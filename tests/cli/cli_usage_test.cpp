// kestrova-cli as a newcomer meets it: help, where the global options go, and what a
// command says when there is nothing to show.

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

std::string str(const QString& s) { return s.toStdString(); }

TEST(CliHelp, WithoutATopicListsEveryCommand) {
    TempDir dir;
    const CliResult r = run_cli({"--profile-dir", dir.path(), "help"});
    ASSERT_EQ(r.exit_code, 0) << str(r.err);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.startsWith("usage: kestrova-cli [--profile-dir DIR] [--json] COMMAND [ARGS]\n")) << str(r.out);
    // The leading spaces and closing line feeds tie most of these to whole lines of the list. The
    // connector plan entry has no line feed because more text follows ACTION.
    for (const char* line : {"  inventory import FILE [--approve] | inventory list\n", "  update check\n",
                             "  connector plan ACTION", "  sales summary [--date YYYY-MM-DD]\n", "  help [TOPIC | COMMAND]\n"})
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(line))) << line;
    // The help topics are named too, so that `help TOPIC` can be found.
    EXPECT_TRUE(r.out.contains("price_sync")) << str(r.out);
    // `--help` prints the same command list.
    EXPECT_TRUE(r.out.startsWith(run_cli({"--help"}).out));

    const CliResult j = run_cli({"--profile-dir", dir.path(), "--json", "help"});
    ASSERT_EQ(j.exit_code, 0);
    // In JSON each entry is the bare usage without the indentation of the text form; contains
    // compares whole elements, so "update check" must be an entry of its own.
    const QJsonArray usage = QJsonDocument::fromJson(j.out.toUtf8()).object().value("usage").toArray();
    EXPECT_TRUE(usage.contains(QStringLiteral("update check")));
    // Asking for help must not create a profile in the folder it was given.
    EXPECT_FALSE(QFileInfo::exists(dir.file("profile.json")));
}

TEST(CliHelp, ACommandOrGroupShowsItsUsage) {
    TempDir dir;
    // The words follow help on the command line. Each string in shown must appear in the output
    // and no string in not_shown may, which catches a fallback to the full command list.
    struct Case {
        QStringList words;
        QStringList shown;
        QStringList not_shown;
    };
    const Case cases[] = {
        {{"inventory"}, {"kestrova-cli inventory import FILE [--approve] | inventory list"}, {"sales", "connector"}},
        {{"connector"},
         {"kestrova-cli connector check\n", "kestrova-cli connector plan ACTION", "kestrova-cli connector readiness"},
         {"inventory"}},
        {{"sales", "report"}, {"kestrova-cli sales report [--date YYYY-MM-DD] [--dir DIR]"}, {"sales import"}},
        {{"update"}, {"kestrova-cli update check"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.words.join(' ')));
        const CliResult r = run_cli(QStringList{"--profile-dir", dir.path(), "help"} + c.words);
        ASSERT_EQ(r.exit_code, 0) << str(r.err);
        // Here "usage:" stands alone on the first line; the full list instead continues that line
        // with the program name and its options.
        EXPECT_TRUE(r.out.startsWith("usage:\n")) << str(r.out);
        for (const QString& s : c.shown) EXPECT_TRUE(r.out.contains(s)) << str(s) << "\n" << str(r.out);
        for (const QString& s : c.not_shown) EXPECT_FALSE(r.out.contains(s)) << str(s) << "\n" << str(r.out);
    }
    // A help topic keeps its text; a name that is neither gets the general help text.
    EXPECT_TRUE(run_cli({"help", "inventory_source"}).out.startsWith("This means: where does Kestrova get"));
    // A single unknown word gets the general text, but several words can only name a command, so
    // an unknown combination is a usage error.
    EXPECT_TRUE(run_cli({"help", "nonsense"}).out.startsWith("Kestrova does not have a detailed help page"));
    EXPECT_EQ(run_cli({"help", "no", "such", "command"}).exit_code, 2);
}

// Gives each test a saved profile with the single item L-1, whose key in the output shows that the
// intended folder was read.
class CliGlobalOptions : public ::testing::Test {
protected:
    void SetUp() override {
        AppProfile p;
        p.business.business_name = QStringLiteral("Corner Shop");
        InventoryItem item;
        item.identity_key = QStringLiteral("L-1");
        item.product_name = QStringLiteral("Lamp");
        p.inventory.push_back(item);
        ProfileStore(dir.path()).save(p);
    }
    TempDir dir;
};

TEST_F(CliGlobalOptions, AreAcceptedAfterTheCommandToo) {
    const QString folder = dir.path();
    // The forms vary the position and the spelling, with a space or an equals sign. The last one
    // gives the folder twice: the first does not exist, so finding the item means that the later
    // value wins.
    const QStringList forms[] = {
        {"--json", "--profile-dir", folder, "inventory", "list"},
        {"inventory", "list", "--json", "--profile-dir", folder},
        {"inventory", "list", "--profile-dir=" + folder, "--json"},
        {"--json", "inventory", "list", "--profile-dir", folder},
        {"--profile-dir", "/nonexistent/elsewhere", "inventory", "list", "--profile-dir", folder, "--json"},
    };
    for (const QStringList& args : forms) {
        SCOPED_TRACE(str(args.join(' ')));
        const CliResult r = run_cli(args);
        ASSERT_EQ(r.exit_code, 0) << str(r.err);
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        // Parsing as JSON proves that --json took effect, and the item key in the next check
        // proves the same for --profile-dir.
        ASSERT_TRUE(doc.isArray() || doc.isObject()) << str(r.out);
        EXPECT_TRUE(r.out.contains("L-1")) << str(r.out);
    }

    // Options of the command itself still work beside them.
    const CliResult title = run_cli({"title", "--max-len", "10", "--json", "Blue Ceramic Mug Large"});
    // Here --json stands between the value of --max-len and the title, so it must be taken out
    // without disturbing either.
    ASSERT_EQ(title.exit_code, 0) << str(title.err);
    EXPECT_TRUE(QJsonDocument::fromJson(title.out.toUtf8()).isObject()) << str(title.out);
    // After "--" an argument is the command's own, even when it looks like a global option.
    // (Taken as the option, it would leave the title empty: a usage error.)
    const CliResult literal = run_cli({"title", "--", "--json"});
    ASSERT_EQ(literal.exit_code, 0) << str(literal.err);
    // Output that is no JSON object shows that --json was used as the title and did not also
    // switch the output format.
    EXPECT_FALSE(QJsonDocument::fromJson(literal.out.toUtf8()).isObject());

    // A missing or empty folder (an unset variable in a script) is a usage error, never the
    // default profile.
    const QStringList missing_forms[] = {
        {"inventory", "list", "--profile-dir"},
        {"--profile-dir", "", "sales", "record", "--name", "Lamp"},
        {"--profile-dir=", "sales", "record", "--name", "Lamp"},
        {"sales", "record", "--name", "Lamp", "--profile-dir", ""},
        {"sales", "record", "--name", "Lamp", "--profile-dir="},
    };
    // Most of these would record a sale, so falling back to the default profile would write to the
    // user's real data. All five must give the same message and print nothing on standard output.
    for (const QStringList& args : missing_forms) {
        SCOPED_TRACE(str(args.join(' ')));
        const CliResult missing = run_cli(args);
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.err, "kestrova-cli: --profile-dir needs a folder\n");
        EXPECT_EQ(missing.out, "");
    }
}

TEST(CliMessages, SayWhenThereIsNothingToShow) {
    TempDir dir;
    const CliResult check = run_cli({"--profile-dir", dir.path(), "connector", "check"});
    ASSERT_EQ(check.exit_code, 0) << str(check.err);
    // Having nothing configured is a normal state: the command says so and exits with 0.
    EXPECT_EQ(check.out, "No connectors are configured.\n");
    for (const char* command : {"readiness", "plan"}) {
        QStringList args{"--profile-dir", dir.path(), "connector", command};
        // The plan command takes an action, so one is supplied; otherwise the run would test the
        // usage error and not the empty connector list.
        if (QLatin1String(command) == QLatin1String("plan")) args << "push_inventory";
        EXPECT_EQ(run_cli(args).out, "No connectors are configured.\n") << command;
    }

    const CliResult none = run_cli({"--profile-dir", dir.path(), "knowledge", "zzqx", "qqzx"});
    ASSERT_EQ(none.exit_code, 0) << str(none.err);
    // The separate words are joined with one space into a single query, which the message quotes.
    EXPECT_EQ(none.out, "Nothing in Kestrova's knowledge matches \"zzqx qqzx\".\n");
    // JSON stays an empty list.
    const CliResult json = run_cli({"--profile-dir", dir.path(), "--json", "knowledge", "zzqx"});
    // A script that parses the output gets a valid empty array and not the sentence printed in
    // text mode.
    EXPECT_EQ(json.out.trimmed(), "[]");
}

}  // namespace
