// Real use, compressed: seeded random sequences of kestrova-cli commands, two at a time on
// one data folder, with text drawn from the characters that break programs (astral and
// emoji characters at lengths around every cut the program makes, combining marks,
// right-to-left text, zero-width and control characters, markup, quotes, backslashes).
// After every round the profile reads, writes back byte for byte, and holds every change a
// command acknowledged (exit status 0); what a failed command meant to add is absent.
//
// KESTROVA_SOAK_ROUNDS (default 200) and KESTROVA_SOAK_SEED (default fixed) set the run;
// scripts/stress raises the rounds.

#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "reliability/qstring_print.h"
#include "reliability/raw_zip.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <map>
#include <random>
#include <set>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The macro must expand to a string literal, because it is joined to the path by literal
// concatenation at compile time.
const QString CLI = QStringLiteral(KESTROVA_BINARY_DIR "/src/cli/kestrova-cli");

// Unset, non-numeric, zero, negative and out-of-range values all give the fallback. A seed
// therefore has to lie between 1 and 2147483647 to take effect.
int configured(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariable(name).toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

// ---- Hard text ------------------------------------------------------------------------------

// Whole characters (one or more code points each); never a lone surrogate, never NUL.
const std::vector<QString>& pieces(bool controls) {
    // Random picks index this list, so adding, removing or moving an entry changes the text that a
    // given seed produces.
    static const std::vector<QString> common = {
        QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("7"), QStringLiteral(" "), QStringLiteral("mug"),
        QString::fromUtf8("\xF0\x9F\x8C\xB8"),                      // U+1F338
        QString::fromUtf8("\xF0\x9F\x98\x80"),                      // U+1F600
        QString::fromUtf8("\xF0\x9D\x94\x98"),                      // U+1D518
        QString::fromUtf8("\xF0\xA0\x80\x8B"),                      // U+2000B
        QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),      // thumbs up, skin tone
        QString::fromUtf8("\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88"),  // flag sequence
        QString::fromUtf8("e\xCC\x81"), QString::fromUtf8("a\xCC\x88\xCC\xA3"),         // combining marks
        QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"),                          // Hebrew
        QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"),                  // Arabic
        QString::fromUtf8("\xE2\x80\xAE"), QString::fromUtf8("\xE2\x80\x8F"),           // RLO, RLM
        QString::fromUtf8("\xE2\x80\x8B"), QString::fromUtf8("\xE2\x80\x8D"),           // ZWSP, ZWJ
        QString::fromUtf8("\xEF\xBB\xBF"), QString::fromUtf8("\xE2\x81\xA0"),           // BOM, WJ
        QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("<script>"), QStringLiteral("&amp;"),
        QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("`"), QStringLiteral("\\"),
        QStringLiteral("\\u0000"), QStringLiteral("\\ud83d"), QStringLiteral("%s"), QStringLiteral("{}"),
        QStringLiteral(","), QStringLiteral(";"),
    };
    // Starts with the common pieces in the same order and adds control characters, tab and line
    // ends among them. Text for places that cannot carry these is drawn from the common list
    // instead.
    static const std::vector<QString> with_controls = [] {
        std::vector<QString> all = common;
        for (const char* c : {"\x01", "\x07", "\x1b[31m", "\x1b]0;title\x07", "\x7f", "\t", "\r", "\n"})
            all.push_back(QString::fromLatin1(c));
        all.push_back(QString(QChar(0x85)));
        return all;
    }();
    return controls ? with_controls : common;
}

// The cuts stored and shown text goes through, in characters.
constexpr int CUTS[] = {200, 240, 1000, 2000};

// Draws from a generator it does not own, so text and command choices come out of one sequence.
// The generator must outlive this object.
class HardText {
public:
    explicit HardText(std::mt19937& random) : random_(random) {}

    // Mostly short; one time in three as long as a cut, give or take a few UTF-16 units, so
    // that an astral character often straddles it.
    QString any(bool controls = true) {
        int units;
        // pick(61) - 30 lies between -30 and 30, so a cut of 200 gives lengths from 170 to 230.
        // The other branch gives 1 to 40.
        if (pick(3) == 0) units = CUTS[pick(4)] + pick(61) - 30;
        else units = 1 + pick(40);
        return of_length(units, controls);
    }
    // Pieces are added whole until the length is reached, so the result is never shorter than
    // asked but may be longer: with 60 wanted and 59 held, adding the eight-unit script tag gives
    // 67. Stopping exactly at the length could split a surrogate pair.
    QString of_length(int units, bool controls) {
        const auto& pool = pieces(controls);
        QString s;
        while (s.size() < units) s += pool[std::size_t(pick(int(pool.size())))];
        return s;
    }
    // Gives 0 to n - 1 with equal chance. n must be at least 1, since a distribution whose upper
    // bound is below its lower one is undefined.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
    std::mt19937& random_;
};

// ---- Files to import ------------------------------------------------------------------------

QByteArray csv_cell(const QString& text) {
    // The cell is always quoted and inner quotes are doubled, so say "hi" becomes "say ""hi""".
    // Commas and line breaks in hard text then stay inside their cell.
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return "\"" + quoted.toUtf8() + "\"";
}

// Escapes markup and double quotes only. Control characters pass through, and XML 1.0 forbids most
// of them, so callers must pass text drawn without controls.
QByteArray xml_text(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Method 0 means stored, so the packed bytes are the body itself. The checksum and declared size
// are taken from that same body and have to change with it.
RawZipEntry stored_entry(const char* name, const QByteArray& body) {
    RawZipEntry e;
    e.name = name;
    e.packed = body;
    e.method = 0;
    e.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    e.declared_size = quint32(body.size());
    return e;
}

// A one-sheet workbook with `rows` (the first row gives the headings), text cells shared.
QByteArray xlsx(const std::vector<QStringList>& rows) {
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    QByteArray shared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Counts cells across all rows. Each cell refers to its text by this number, so a cell and its
    // shared string must be appended in the same step: with four columns, the second cell of the
    // second row is number 5. Equal texts are not merged.
    int index = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(qulonglong(r + 1)) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            // Rows count from 1 and the column is a single letter, so r = 1, c = 1 gives B2. This
            // works for up to 26 columns.
            const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(qulonglong(r + 1));
            sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(index++) + "</v></c>";
            // Without the preserve attribute a reader may drop leading and trailing spaces, which
            // hard text often has.
            shared += "<si><t xml:space=\"preserve\">" + xml_text(rows[r][c]) + "</t></si>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    shared += "</sst>";
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>";
    const QByteArray workbook =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets><sheet name=\"Sheet1\" "
        "sheetId=\"1\"/></sheets></workbook>";
    return raw_zip({stored_entry("[Content_Types].xml", types), stored_entry("xl/workbook.xml", workbook),
                    stored_entry("xl/worksheets/sheet1.xml", sheet), stored_entry("xl/sharedStrings.xml", shared)});
}

// ---- What acknowledged commands promised --------------------------------------------------------

// One promise: `holds` must stay true of the stored profile from now on.
struct Promise {
    // Names the promise in failure messages, and is also what promise() compares when it replaces
    // an earlier one.
    QString what;
    // Called in later rounds, long after the command that made it is gone, so it must capture its
    // values by copy.
    std::function<bool(const AppProfile&)> holds;
};

// Returns null when no sale has the id. The pointer leads into the profile passed in and lasts
// only as long as that profile stays unchanged.
const SaleEvent* sale_with_id(const AppProfile& p, const QString& id) {
    for (const auto& s : p.sales)
        if (s.id == id) return &s;
    return nullptr;
}

int count_if_sales(const AppProfile& p, const std::function<bool(const SaleEvent&)>& f) {
    int n = 0;
    for (const auto& s : p.sales) n += f(s);
    return n;
}

int count_if_items(const AppProfile& p, const std::function<bool(const InventoryItem&)>& f) {
    int n = 0;
    for (const auto& i : p.inventory) n += f(i);
    return n;
}

// One command of one lane, started at once.
struct Step {
    QStringList args;
    // Called with the finished command; adds promises or checks absence on failure.
    std::function<void(int status, const QJsonObject& json)> after;
    // Null until start() creates it. Owning the process also makes a step movable but not
    // copyable.
    std::unique_ptr<QProcess> process;
    bool killed = false;  // SIGKILL while it ran: nothing promised, nothing owed
    QString kind;
    // Read in finish(), so for the second command of a pair it runs at least until the first has
    // been waited for.
    QElapsedTimer clock;
    // Stays -1 when the command did not exit normally, which keeps a crash or a kill apart from
    // every exit code the checks accept.
    int status = -1;
    QByteArray out, err;
};

// Holds one data folder, the random source and the record of what the stored profile must satisfy.
// A builder such as record() only describes a command; start() launches it, finish() waits for it
// and lets its callback file promises, and check() tests them against the file. Promises pile up
// over the rounds, while one-time checks and the command log are emptied by check().
class Soak : public ::testing::Test {
protected:
    Soak() : random_(std::uint32_t(configured("KESTROVA_SOAK_SEED", 20261221))), text_(random_) {
        folder_ = top_.file(QStringLiteral("data"));
        files_ = top_.file(QStringLiteral("files"));
        QDir().mkpath(files_);
        // The first profile is saved directly, before any command runs, so every command finds a
        // completed setup to work on.
        ProfileStore store(folder_);
        AppProfile seed;
        seed.setup.completed = true;
        seed.business.business_name = text_.of_length(60, false);
        SourceProfile source;
        source.name = QStringLiteral("Stock sheet ") + text_.of_length(30, false);
        seed.sources.push_back(source);
        // Odd numbers get a readable name ending in an emoji, even ones hard text without
        // controls. Every third destination is a website, which makes 6 websites and 14 of the
        // other type.
        for (int n = 1; n <= 20; ++n) {
            DestinationProfile d;
            d.name = n % 2 ? QStringLiteral("Market stall %1 ").arg(n) + QString::fromUtf8("\xF0\x9F\x8C\xB8")
                           : text_.any(false);
            d.destination_type = n % 3 ? QStringLiteral("pos") : QStringLiteral("website");
            d.enabled = true;
            seed.destinations.push_back(d);
        }
        store.save(seed);
    }

    // Starts a command of lane `lane` (0 or 1).
    void start(Step& run) {
        run.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited profile folder setting is dropped so that it cannot compete with the folder
        // given on the command line. The two settings added next keep images and updates inside
        // the temporary folder as well.
        env.remove(QStringLiteral("KESTROVA_PUBLIC_PROFILE_DIR"));
        env.insert(QStringLiteral("KESTROVA_PUBLIC_IMAGE_CACHE"), top_.file(QStringLiteral("images")));
        env.insert(QStringLiteral("KESTROVA_UPDATE_DIR"), top_.file(QStringLiteral("updates")));
        run.process->setProcessEnvironment(env);
        // Returns without waiting for the command to end, which is what lets two of them overlap.
        run.process->start(CLI, QStringList{QStringLiteral("--profile-dir"), folder_} + run.args);
        last_commands_ += QLatin1Char('\n') + run.args.join(QLatin1Char(' ')).left(50);
        // Keeps only arguments made wholly of lower-case letters and hyphens, then the first two
        // of those: "--json sales record --name ..." is counted as "sales record". Options and
        // paths fall out, and hard text comes too late in the list to be taken.
        const QStringList words = run.args.filter(QRegularExpression(QStringLiteral("^[a-z][a-z-]*$")));
        QString kind = words.mid(0, 2).join(QLatin1Char(' '));
        // With --json in front, the fourth argument of an import is its file, so spreadsheet
        // imports get a count and a slowest time of their own.
        if (run.args.size() > 3 && run.args[3].endsWith(QLatin1String(".xlsx"))) kind += QLatin1String(" (.xlsx)");
        ++kinds_[kind];
        run.kind = kind;
        run.clock.start();
        ++commands_;
    }
    // Waits for the command, sorts its outcome and runs its callback. The callback also runs after
    // a failure, because that is when the absence checks are filed.
    void finish(Step& run) {
        run.process->waitForFinished(120000);
        run.status = run.process->exitStatus() == QProcess::NormalExit ? run.process->exitCode() : -1;
        // For the figures only: nothing here depends on how long a command took.
        slowest_[run.kind] = std::max(slowest_[run.kind], run.clock.elapsed());
        run.out = run.process->readAllStandardOutput();
        run.err = run.process->readAllStandardError();
        const QString line = run.args.mid(0, 3).join(QLatin1Char(' ')).left(60);
        // A killed command may or may not have saved, so its callback is skipped and neither
        // presence nor absence is demanded. It counts as a kill only if it really ended
        // abnormally; one that had already exited does not.
        if (run.killed) {
            if (run.status == -1) ++kills_;
            return;
        }
        // Giving up on a busy profile is an accepted outcome, recognized by exit status 1 together
        // with this exact message. It is only counted, separately when the other command was
        // killed. Any other non-zero status fails the test.
        if (run.status == 1 && QString::fromUtf8(run.err).trimmed() ==
                                   QStringLiteral("The profile is in use by another Kestrova program; try again."))
            ++(kill_this_round_ ? gave_up_beside_kill_ : gave_up_);
        else if (run.status != 0)
            ADD_FAILURE() << "round " << round_ << ": " << line.toStdString() << " exited " << run.status << ":\n"
                          << run.err.left(600).constData();
        // Output that is not a JSON object gives an empty one, so callbacks then read empty
        // strings or their own defaults.
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        if (run.after) run.after(run.status, json);
    }

    // Gives tags such as [A-1] and [B-2]. Both lanes share the counter, so no tag comes twice, and
    // the closing bracket stops a search for [A-1] from matching [A-12].
    QString token(int lane) { return QStringLiteral("[%1-%2]").arg(QChar(u'A' + lane)).arg(++serial_); }
    QString file(const QString& name) { return QDir(files_).filePath(name); }

    // ---- The commands --------------------------------------------------------------------------

    Step record(int lane) {
        // The tag goes in front of the name, so the sale can still be found if the end of a long
        // name is cut.
        const QString tag = token(lane);
        Step run;
        // Quantity is 1 to 5. Cents are padded to two digits, so picks of 7 and 5 give 7.05 and
        // not 7.5.
        run.args = {QStringLiteral("--json"), QStringLiteral("sales"), QStringLiteral("record"), QStringLiteral("--name"),
                    tag + QLatin1Char(' ') + text_.any(), QStringLiteral("--quantity"),
                    QString::number(1 + text_.pick(5)), QStringLiteral("--amount"),
                    QStringLiteral("%1.%2").arg(text_.pick(500)).arg(text_.pick(100), 2, 10, QLatin1Char('0'))};
        if (text_.pick(2)) run.args << QStringLiteral("--category") << text_.any();
        run.after = [this, tag, lane](int status, const QJsonObject& json) {
            if (status != 0) {
                absent_sales(tag);
                return;
            }
            const QString id = json.value(QStringLiteral("id")).toString();
            // The promise uses the name the command reported, not the one sent. Text altered on
            // its way in is therefore no loss, but any later change to the acknowledged name is.
            const QString name = json.value(QStringLiteral("product_name")).toString();
            EXPECT_FALSE(id.isEmpty()) << "round " << round_;
            own_sales_[lane].push_back({tag, id});
            promise(QStringLiteral("sale ") + tag, [id, name](const AppProfile& p) {
                const SaleEvent* s = sale_with_id(p, id);
                return s && s->product_name == name;
            });
        };
        return run;
    }

    Step categorize(int lane) {
        // A lane changes only sales it recorded itself. The two commands of a round then never set
        // the category of the same sale, which would leave it open which one came last. Before the
        // lane has a sale, it records one instead.
        if (own_sales_[lane].empty()) return record(lane);
        // The range depends on how many sales were acknowledged, so a seed repeats the same
        // commands only while the same ones succeed.
        const auto [tag, id] = own_sales_[lane][std::size_t(text_.pick(int(own_sales_[lane].size())))];
        Step run;
        // The command finds the sale by its tag, while the promise below follows the id. The
        // leading x keeps the category from being nothing but white space.
        run.args = {QStringLiteral("--json"), QStringLiteral("sales"), QStringLiteral("categorize"), tag,
                    QStringLiteral("x") + text_.any()};
        // The tag and id are copied under their own names because a structured binding cannot be
        // captured directly before C++20.
        run.after = [this, tag = tag, id = id](int status, const QJsonObject& json) {
            // A failed change owes nothing new: the sale's own promise and any earlier category
            // promise still stand.
            if (status != 0) return;
            const QString category = json.value(QStringLiteral("category")).toString();
            // The latest category of a sale is the one that must stay.
            promise(QStringLiteral("category of ") + tag, [id, category](const AppProfile& p) {
                const SaleEvent* s = sale_with_id(p, id);
                return s && s->category == category;
            }, QStringLiteral("category of ") + tag);
        };
        return run;
    }

    Step import_sales(int lane) {
        const QString tag = token(lane);
        const int rows = 1 + text_.pick(5);
        QByteArray csv = "sold_at,product_name,quantity,gross_sales,external_id\r\n";
        // Dates run from 2026-12-10 to 2026-12-18. Each row has its own external id, such as
        // [A-4]-x0, so no two rows of the file share one.
        for (int r = 0; r < rows; ++r)
            csv += "2026-12-1" + QByteArray::number(text_.pick(9)) + "," +
                   csv_cell(tag + QStringLiteral("-r%1 ").arg(r) + text_.any()) + "," +
                   QByteArray::number(1 + text_.pick(3)) + ",4.25," + csv_cell(tag + QStringLiteral("-x%1").arg(r)) +
                   "\r\n";
        const QString path = file(tag + QStringLiteral(".csv"));
        top_.write(QStringLiteral("files/") + tag + QStringLiteral(".csv"), csv);
        Step run;
        run.args = {QStringLiteral("--json"), QStringLiteral("sales"), QStringLiteral("import"), path};
        run.after = [this, tag, rows](int status, const QJsonObject& json) {
            // Matches by external id, which is plain ASCII, so the count does not depend on how
            // the hard product names were stored.
            auto mine = [tag](const SaleEvent& s) { return s.external_id.startsWith(tag + QStringLiteral("-x")); };
            if (status != 0) {
                promise_now(QStringLiteral("no sales of failed ") + tag,
                            [mine](const AppProfile& p) { return count_if_sales(p, mine) == 0; });
                return;
            }
            // A missing count becomes -1, which can never equal the number of rows, so a reply
            // without it fails here.
            const int imported = json.value(QStringLiteral("imported")).toInt(-1);
            EXPECT_EQ(imported, rows) << "round " << round_ << " " << tag.toStdString();
            promise(QStringLiteral("imported sales ") + tag,
                    [mine, imported](const AppProfile& p) { return count_if_sales(p, mine) == imported; });
        };
        return run;
    }

    Step import_inventory(int lane) {
        const QString tag = token(lane);
        const int rows = 1 + text_.pick(6);
        // Lane digit, six-digit serial, then one digit for the row: lane 0, serial 12, row 3 gives
        // 70000123. The fixed width keeps one import's head from being the start of another's, and
        // at most six rows keep the row to one digit.
        const QString barcode_head = QStringLiteral("%1%2").arg(lane + 7).arg(serial_, 6, 10, QLatin1Char('0'));
        std::vector<QStringList> table{{QStringLiteral("Product Name"), QStringLiteral("Barcode"), QStringLiteral("Price"),
                                        QStringLiteral("Quantity")}};
        for (int r = 0; r < rows; ++r)
            table.push_back({tag + QLatin1Char(' ') + text_.any(!spreadsheet_), barcode_head + QString::number(r),
                             QStringLiteral("%1.99").arg(text_.pick(90)), QString::number(text_.pick(20))});
        QString path;
        // The file kind follows spreadsheet_, which export_and_import() flips together with the
        // type of the first source. Names for a workbook are drawn without controls because they
        // go into XML.
        if (spreadsheet_) {
            path = file(tag + QStringLiteral(".xlsx"));
            top_.write(QStringLiteral("files/") + tag + QStringLiteral(".xlsx"), xlsx(table));
        } else {
            QByteArray csv;
            for (const QStringList& row : table) {
                QList<QByteArray> cells;
                for (const QString& c : row) cells << csv_cell(c);
                csv += cells.join(',') + "\n";
            }
            path = file(tag + QStringLiteral(".csv"));
            top_.write(QStringLiteral("files/") + tag + QStringLiteral(".csv"), csv);
        }
        Step run;
        // Three imports in four are approved. The rest must leave the inventory without their
        // items even though the command succeeds.
        const bool approve = text_.pick(4) != 0;
        run.args = {QStringLiteral("--json"), QStringLiteral("inventory"), QStringLiteral("import"), path};
        if (approve) run.args << QStringLiteral("--approve");
        run.after = [this, barcode_head, approve, tag](int status, const QJsonObject& json) {
            auto mine = [barcode_head](const InventoryItem& i) { return i.identity_key.startsWith(barcode_head); };
            if (status != 0 || !approve) {
                promise_now(QStringLiteral("no items of ") + tag,
                            [mine](const AppProfile& p) { return count_if_items(p, mine) == 0; });
                return;
            }
            const int approved = json.value(QStringLiteral("approved")).toInt(-1);
            // Unlike a sales import, the count need not equal the rows, only be at least one. The
            // promise then holds the stored items to exactly the number reported.
            EXPECT_GE(approved, 1) << "round " << round_ << " " << tag.toStdString();
            promise(QStringLiteral("items ") + tag,
                    [mine, approved](const AppProfile& p) { return count_if_items(p, mine) == approved; });
        };
        return run;
    }

    // Sets no callback, so only the exit status and the general check of the round apply. The same
    // goes for report().
    Step preview(int) {
        static const char* const kinds[] = {"push", "price", "cleanup", "safe-test"};
        Step run;
        run.args = {QStringLiteral("preview"), QString::fromLatin1(kinds[text_.pick(4)])};
        return run;
    }

    Step report(int) {
        Step run;
        switch (text_.pick(6)) {
        case 0: run.args = {QStringLiteral("sales"), QStringLiteral("summary")}; break;
        case 1: run.args = {QStringLiteral("--json"), QStringLiteral("sales"), QStringLiteral("summary")}; break;
        case 2: run.args = {QStringLiteral("inventory"), QStringLiteral("list")}; break;
        case 3: run.args = {QStringLiteral("profile"), QStringLiteral("show")}; break;
        case 4: run.args = {QStringLiteral("--json"), QStringLiteral("outcomes")}; break;
        default:
            run.args = {QStringLiteral("sales"), QStringLiteral("report"), QStringLiteral("--dir"),
                        top_.file(QStringLiteral("reports"))};
        }
        return run;
    }

    // Exports the profile and imports it again, now and then with the first source turned
    // from a CSV file into a spreadsheet or back. Runs alone: an import replaces everything.
    void export_and_import() {
        // The round number makes the name unique, since this runs at most once in a round.
        const QString exported = file(QStringLiteral("export-%1.json").arg(round_));
        Step out;
        out.args = {QStringLiteral("profile"), QStringLiteral("export"), exported};
        start(out);
        finish(out);
        // A failed assertion leaves only this function. The test body still runs check() and then
        // stops on the recorded failure.
        ASSERT_EQ(out.status, 0);
        AppProfile copy = import_profile(exported);
        QString path = exported;
        if (text_.pick(2) && !copy.sources.empty()) {
            // The flag and the source type must change together, because later inventory imports
            // choose their file kind by the flag.
            spreadsheet_ = !spreadsheet_;
            copy.sources.front().source_type =
                spreadsheet_ ? QStringLiteral("spreadsheet_file") : QStringLiteral("csv_file");
            path = file(QStringLiteral("switched-%1.json").arg(round_));
            export_profile(copy, path, true);
        }
        Step in;
        in.args = {QStringLiteral("profile"), QStringLiteral("import"), path};
        start(in);
        finish(in);
        ASSERT_EQ(in.status, 0);
        // What was acknowledged before the export is in the copy, so every promise stands.
    }

    // Out of ten picks, three record a sale, two import inventory, two report, and one each goes
    // to categorizing, importing sales and previewing.
    Step any_command(int lane) {
        switch (text_.pick(10)) {
        case 0: case 1: case 2: return record(lane);
        case 3: return categorize(lane);
        case 4: return import_sales(lane);
        case 5: case 6: return import_inventory(lane);
        case 7: return preview(lane);
        default: return report(lane);
        }
    }

    // ---- Promises and checks -------------------------------------------------------------------

    // `key`: a promise that replaces an earlier one of the same key.
    void promise(const QString& what, std::function<bool(const AppProfile&)> holds, const QString& key = {}) {
        // A key only switches replacement on; the search itself compares the label, so callers
        // pass the same text for both. If no promise has that label yet, the new one is appended.
        if (!key.isEmpty()) {
            for (auto& p : promises_)
                if (p.what == what) {
                    p.holds = std::move(holds);
                    return;
                }
        }
        promises_.push_back({what, std::move(holds)});
    }
    // Checked once, at the end of this round.
    void promise_now(const QString& what, std::function<bool(const AppProfile&)> holds) {
        // One look is enough, because tags and import files are not used again and no later
        // command could add what is missing now.
        once_.push_back({what, std::move(holds)});
    }
    void absent_sales(const QString& tag) {
        promise_now(QStringLiteral("no sale of failed ") + tag, [tag](const AppProfile& p) {
            return count_if_sales(p, [&](const SaleEvent& s) { return s.product_name.contains(tag); }) == 0;
        });
    }

    int temporaries() const {
        // Hidden files are included, so a temporary file is counted even if its attributes hide
        // it.
        return int(QDir(folder_).entryList({QStringLiteral("profile.tmp*")}, QDir::Files | QDir::Hidden).size());
    }

    // Where the file holds the escape of half a surrogate pair, for the failure message.
    static std::string lone_surrogate_context(const QByteArray& bytes) {
        auto unit_at = [&](qsizetype i) -> int {  // the \uXXXX escape at i, or -1
            // An escape takes six bytes, so one cut off by the end of the file counts as none.
            if (i + 6 > bytes.size() || bytes[i] != '\\' || bytes[i + 1] != 'u') return -1;
            bool ok = false;
            const int v = bytes.mid(i + 2, 4).toInt(&ok, 16);
            return ok ? v : -1;
        };
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] != '\\') continue;
            const int u = unit_at(i);
            if (u < 0) {
                // Stepping over the second character keeps an escaped backslash followed by ud83d
                // from being read as a surrogate escape. The hard text contains exactly that
                // literal piece.
                ++i;  // another escape: skip its letter
                continue;
            }
            const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            const int next = unit_at(i + 6);
            if (high && next >= 0xDC00 && next <= 0xDFFF) {
                // Together with the loop's own step this moves twelve bytes, past both halves of a
                // valid pair.
                i += 11;
                continue;
            }
            // Low halves that belong to a pair were skipped above, so a low half reached here has
            // no high half before it. The message shows up to 120 bytes before the escape.
            if (high || low)
                return "lone surrogate escape at byte " + std::to_string(i) + ": ..." +
                       bytes.mid(std::max<qsizetype>(0, i - 120), 140).toStdString() + "...";
            i += 5;
        }
        return "no lone surrogate escape in the file";
    }

    // The profile reads, writes back byte for byte, and keeps every promise.
    void check() {
        // Must run while no command is active, as the file is read once for its bytes and again by
        // the load, and the two are compared.
        const QString path = QDir(folder_).filePath(QStringLiteral("profile.json"));
        const QByteArray bytes = TempDir::read(path);
        AppProfile stored;
        try {
            stored = ProfileStore(folder_).load();
        } catch (const Error& e) {
            FAIL() << "round " << round_ << ": the profile does not read: " << e.message().toStdString() << "\n"
                   << lone_surrogate_context(bytes) << "\nlast commands: " << last_commands_.toStdString();
        }
        const std::string again = profile_to_json(stored);
        // Comparing inside ASSERT_TRUE keeps a failure from printing two whole profiles.
        ASSERT_TRUE(again == bytes.toStdString()) << "round " << round_ << ": the profile does not write back as read";
        for (const auto& p : promises_)
            EXPECT_TRUE(p.holds(stored)) << "round " << round_ << ": lost: " << p.what.toStdString();
        for (const auto& p : once_)
            EXPECT_TRUE(p.holds(stored)) << "round " << round_ << ": " << p.what.toStdString();
        once_.clear();
        last_commands_.clear();
        // Only a killed save leaves its temporary file; the next save clears it.
        EXPECT_LE(temporaries(), kills_) << "round " << round_ << ": temporary files left";
    }

    // Declared first because the constructor derives the other paths from it, and destroyed last,
    // after everything that refers to its files.
    TempDir top_;
    QString folder_, files_;
    // Must stay ahead of text_, which takes a reference to it; members are built in the order they
    // are declared.
    std::mt19937 random_;
    HardText text_;
    std::vector<Promise> promises_, once_;
    // One list for each lane, filled only by acknowledged records.
    std::vector<std::pair<QString, QString>> own_sales_[2];  // tag, sale id
    bool spreadsheet_ = false;
    int serial_ = 0;
    int round_ = 0;
    int commands_ = 0;
    int gave_up_ = 0;
    // A running total. check() uses it as the upper limit for leftover temporary files, one for
    // each killed save.
    int kills_ = 0;
    int gave_up_beside_kill_ = 0;
    bool kill_this_round_ = false;
    QString last_commands_;
    std::map<QString, int> kinds_;
    std::map<QString, qint64> slowest_;  // ms
};

}  // namespace

TEST_F(Soak, TwoProgramsAtOnceWithHardTextKeepTheProfileWhole) {
    const int rounds = configured("KESTROVA_SOAK_ROUNDS", 200);
    int side_by_side = 0;
    // The counter is a member so that callbacks and checks can name the round in their messages.
    for (round_ = 1; round_ <= rounds; ++round_) {
        if (text_.pick(15) == 0) {
            export_and_import();
        } else {
            // Both commands are built before either starts, so writing import files does not eat
            // into the time they overlap. Separate statements also fix the order of the random
            // picks.
            Step a = any_command(0);
            Step b = any_command(1);
            start(a);
            start(b);
            if (text_.pick(12) == 0) {
                // Killed somewhere in its run: before the load, while saving, or after.
                QThread::usleep(std::uint64_t(text_.pick(80000)));
                b.killed = true;
                // Stays set until both commands are finished, so that lane 0 giving up beside the
                // killed command is counted apart from ordinary waiting.
                kill_this_round_ = true;
                b.process->kill();
            }
            finish(a);
            finish(b);
            kill_this_round_ = false;
            ++side_by_side;
        }
        check();
        // Stops at the first failed round, because later ones would repeat the same losses and
        // bury the commands that caused them.
        if (HasFatalFailure() || ::testing::Test::HasFailure()) break;
    }
    // One more save with no rival and no kill gives leftovers of killed saves their chance to be
    // cleared, so the count below must be exactly zero and not merely within the number of kills.
    Step last = record(0);
    start(last);
    finish(last);
    check();
    EXPECT_EQ(temporaries(), 0) << "a save left temporary files behind";
    // Leaving the loop by break skips the increment, so round_ - 1 is the number of rounds passed
    // in either case. Replaced category promises count once for each sale.
    std::printf("soak: %d rounds, %d commands, %d run side by side, %d killed while running, %d gave up waiting "
                "(%d more beside a killed command), %zu promises kept\n",
                round_ - 1, commands_, side_by_side, kills_, gave_up_, gave_up_beside_kill_, promises_.size());
    for (const auto& [kind, n] : kinds_)
        std::printf("  %5d  %-28s slowest %lld ms\n", n, qPrintable(kind), static_cast<long long>(slowest_[kind]));
    RecordProperty("commands", commands_);
    RecordProperty("side_by_side_rounds", side_by_side);
    RecordProperty("kills_survived", kills_);
}
