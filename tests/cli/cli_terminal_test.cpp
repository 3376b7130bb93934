// Names from imported files reach the terminal through kestrova-cli's text output. Control
// characters in them (escape sequences that retitle or recolour the terminal, carriage
// returns that overwrite a line) are shown as U+FFFD; the output's own line breaks and tabs
// stay. JSON output carries the names exactly, escaped as JSON escapes them.

#include "cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Every character a terminal would act on rather than show.
QString terminal_controls(const QString& text) {
    QString found;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7f && u <= 0x9f))
            found += QStringLiteral("U+%1 ").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return found;
}

// A name holding an OSC title change, a colour change, a carriage return, DEL and the C1
// control introducer, around ordinary text, an emoji and a tab.
const QString HOSTILE_NAME = QStringLiteral("Lamp\x1b]0;owned\x07 \x1b[31mred\x1b[0m\rover\x7f\u009b2J \U0001F338\tend");

class CliTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        AppProfile p;
        SourceProfile s;
        s.source_type = QStringLiteral("csv_file");
        p.sources.push_back(s);
        store.save(p);
    }
    CliResult cli(QStringList args) {
        args.prepend(dir.path());
        args.prepend(QStringLiteral("--profile-dir"));
        return run_cli(args);
    }
    void expect_safe(const CliResult& r, const char* command) {
        EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err.toStdString();
        EXPECT_EQ(terminal_controls(r.out), QString()) << command;
        EXPECT_EQ(terminal_controls(r.err), QString()) << command;
    }
    TempDir dir;
    ProfileStore store{dir.path()};
};

TEST_F(CliTerminal, ImportedNamesCannotControlTheTerminal) {
    const QString csv = dir.write(QStringLiteral("items.csv"),
                                  "Product Name,SKU,Price\r\n\"" + HOSTILE_NAME.toUtf8() + "\",L-1,10\r\n\"" +
                                      HOSTILE_NAME.toUtf8() + "\",,3\r\n");
    CliResult r = cli({"inventory", "import", csv});
    expect_safe(r, "inventory import");
    EXPECT_TRUE(r.out.contains(QStringLiteral("\uFFFD]0;owned\uFFFD"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\U0001F338"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("item(s) ready to save\n")));

    expect_safe(cli({"inventory", "import", csv, "--approve"}), "inventory import --approve");
    r = cli({"inventory", "list"});
    expect_safe(r, "inventory list");
    EXPECT_TRUE(r.out.contains(QStringLiteral("\uFFFD[31mred\uFFFD[0m over\uFFFD\uFFFD2J"))) << r.out.toStdString();

    // JSON output escapes the same name and keeps it whole.
    r = cli({"--json", "inventory", "list"});
    EXPECT_EQ(terminal_controls(r.out), QString());
    const QJsonArray items = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_FALSE(items.isEmpty()) << r.out.toStdString();
    bool found = false;
    for (const auto& item : items) found |= item.toObject().value("original_product_name").toString() == HOSTILE_NAME;
    EXPECT_TRUE(found) << r.out.toStdString();
}

// The filter looks at the text in blocks: a control character (and the two bytes of a C1
// control) is replaced wherever it falls, at every offset of a block and across its edge,
// in a file small enough for one thread and in one read in parts.
TEST_F(CliTerminal, ControlCharactersAreReplacedAtEveryOffset) {
    for (const int copies : {1, 800}) {
        QByteArray csv = "Product Name,SKU\r\n";
        int rows = 0;
        for (int copy = 0; copy < copies; ++copy) {
            for (int pad = 0; pad < 40; ++pad) {
                csv += "\"" + QByteArray(pad, 'a') + HOSTILE_NAME.toUtf8() + " caf\xC3\xA9 \xC2\xB5x\",S-" +
                       QByteArray::number(rows++) + "\r\n";
            }
        }
        const QString file = dir.write(QStringLiteral("items.csv"), csv);
        const CliResult r = cli({"inventory", "import", file});
        expect_safe(r, "inventory import");
        EXPECT_EQ(r.out.count(QStringLiteral("\uFFFD2J")), rows);
        EXPECT_EQ(r.out.count(QStringLiteral("caf\u00E9 \u00B5x")), rows);  // other two-byte letters stay
    }
}

// Output that cannot be written (a full disk) is a failure, not a success, whichever way
// the command prints.
TEST_F(CliTerminal, OutputThatCannotBeWrittenFails) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full here";
    const QString csv = dir.write(QStringLiteral("items.csv"), "Product Name,SKU\r\nLamp,L-1\r\n");
    const QStringList commands[] = {
        {"inventory", "import", csv},
        {"--json", "inventory", "import", csv},
        {"inventory", "list"},
        {"profile", "path"},
    };
    for (const QStringList& command : commands) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(KESTROVA_BINARY_DIR "/src/cli/kestrova-cli"),
                QStringList{QStringLiteral("--profile-dir"), dir.path()} + command);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1) << command.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Could not write the output")))
            << command.join(' ').toStdString();
    }
}

TEST_F(CliTerminal, SalesNamesCannotControlTheTerminal) {
    CliResult r = cli({"sales", "record", "--name", HOSTILE_NAME, "--category", QStringLiteral("Cat\x1b[2J\x1b]2;x\x07")});
    expect_safe(r, "sales record");
    EXPECT_TRUE(r.out.contains(QStringLiteral("\U0001F338\tend."))) << r.out.toStdString();
    r = cli({"sales", "summary"});
    expect_safe(r, "sales summary");
    EXPECT_TRUE(r.out.contains(QStringLiteral("Cat\uFFFD[2J\uFFFD]2;x\uFFFD"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n\nTop products:\n"))) << r.out.toStdString();
    expect_safe(cli({"outcomes"}), "outcomes");
}

}  // namespace
