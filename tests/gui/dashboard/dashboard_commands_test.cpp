// The commands behind the dashboard's buttons, driven through the real dialogs.

#include "dashboard_support.h"

#include "core/io/error.h"
#include "core/outcomes/outcome_memory.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/inventory_loading.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/intake/manual_entry_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <QTest>
#include <QRadioButton>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::DashboardTest;

namespace {

// Runs the dashboard's commands from start to finish with scripted answers in place of a user. A
// command returns only after its dialogs are done, so a test queues file names, yes or no answers
// and dialog handlers first and calls the command afterwards. It then compares the status line,
// the questions asked, the profile in memory and the profile read back through stored(). The
// dashboard and the test share one profile object, so a test can change it between two commands.
SourceProfile source_of(const QString& type) {
    SourceProfile s;
    s.name = QStringLiteral("Primary Inventory Source");
    s.source_type = type;
    return s;
}

// A flagged item also gets a reason text.
InventoryItem stored_item(const QString& identity, const QString& name, bool review = false) {
    InventoryItem i;
    i.identity_key = identity;
    i.product_name = name;
    i.needs_review = review;
    if (review) i.review_reason = QStringLiteral("Missing barcode, SKU, or inventory number.");
    return i;
}

// Searches from the back, so the newest record of an operation wins over older ones. The result
// points into p.outcomes, so p must be a named object that outlives it, and it is null if the
// operation was not recorded.
const OutcomeRecord* last_outcome(const AppProfile& p, const QString& operation) {
    for (auto it = p.outcomes.rbegin(); it != p.outcomes.rend(); ++it)
        if (it->operation == operation) return &*it;
    return nullptr;
}

TEST_F(DashboardTest, GetInventoryWithoutAFileSourceOpensNothing) {
    Dashboard& d = make();
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("No inventory source is configured yet. Open setup first."));
    // Added after the dashboard was made: the second call has to see it, which shows that the
    // sources are read on each call.
    profile.sources.push_back(source_of(QStringLiteral("api")));
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("This inventory source needs Connector Setup Check before it can run."));
    // Both refusals come before any file dialog or message box, and neither one saves the profile.
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_FALSE(saved());
}

TEST_F(DashboardTest, CsvImportWithOnlyDuplicatesSavesNothingAndRecordsSuccess) {
    profile.sources.push_back(source_of(QStringLiteral("csv_file")));
    profile.inventory = {stored_item(QStringLiteral("A1"), QStringLiteral("Lamp")),
                         stored_item(QStringLiteral("b2"), QStringLiteral("Mug"))};
    // The codes differ from the stored ones in case and in surrounding spaces: " a1 " must match
    // "A1" and "B2" must match "b2". Both rows therefore count as duplicates and none as new.
    const QString csv = dir.write(QStringLiteral("stock.csv"), "Name,SKU,Price\r\nLamp again, a1 ,5\r\nMug again,B2,3\r\n");
    Dashboard& d = make();
    scripted.file_answers = {csv};
    scripted.yes_no_answers = {true};  // close the import with nothing approved
    int duplicates_shown = 0;
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& review) {
        // Counts the Skip buttons that are already selected when the review opens, one for each
        // duplicate, so the expected 2 proves that skipping is the default.
        for (const auto& i : review.findChildren<QRadioButton*>())
            if (i->text() == QLatin1String("Skip") && i->isChecked()) ++duplicates_shown;
        review.approve_button()->click();
    });
    d.get_inventory();
    const auto files = scripted.of_kind(QStringLiteral("open_file"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].title, QStringLiteral("Choose inventory CSV"));
    EXPECT_EQ(files[0].text, QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    EXPECT_EQ(duplicates_shown, 2);
    EXPECT_EQ(d.status(), QStringLiteral("Saved 0 item(s). Skipped 2 item(s)."));
    const AppProfile on_disk = stored();
    // Still the two items from before; the profile was nevertheless written, since the outcome
    // checked next is read from disk.
    EXPECT_EQ(on_disk.inventory.size(), 2u);
    const OutcomeRecord* o = last_outcome(on_disk, QStringLiteral("get_inventory"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, QStringLiteral("success"));
    EXPECT_EQ(o->evidence, QStringLiteral("Saved 0 item(s); skipped 2."));
    EXPECT_EQ(o->procedure, QStringLiteral("Import csv_file"));
    // Ties the outcome to the source it came from by the source's id.
    EXPECT_EQ(o->context_key, profile.sources[0].id);
}

TEST_F(DashboardTest, CsvImportAppendsApprovedItemsAndCancelChangesNothing) {
    profile.sources.push_back(source_of(QStringLiteral("csv_file")));
    // The second row has a name but an empty SKU, so it needs a code typed in during the review.
    const QString csv = dir.write(QStringLiteral("stock.csv"), "Name,SKU\r\nLamp,L1\r\nNo code,\r\n");
    Dashboard& d = make();
    // One answer for each of the two get_inventory() calls below.
    scripted.file_answers = {csv, csv};
    on_dialog<ImportReviewDialog>([](ImportReviewDialog& review) { review.cancel_button()->click(); });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Import canceled. No inventory was changed."));
    EXPECT_TRUE(profile.inventory.empty());
    // A canceled import leaves no trace on disk, not even an outcome.
    EXPECT_FALSE(saved());

    on_dialog<ImportReviewDialog>([](ImportReviewDialog& review) {
        // Writes N9 into every line edit of the review. L1 is expected unchanged below, so the row
        // that already has a code must not offer one.
        for (QLineEdit* e : review.findChildren<QLineEdit*>()) e->setText(QStringLiteral("N9"));
        review.approve();
    });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Saved 2 item(s). Skipped 0 item(s)."));
    const AppProfile on_disk = stored();
    ASSERT_EQ(on_disk.inventory.size(), 2u);
    EXPECT_EQ(on_disk.inventory[0].identity_key, QStringLiteral("L1"));
    EXPECT_EQ(on_disk.inventory[1].identity_key, QStringLiteral("N9"));
    // A code typed in the review is stored as a barcode, even one like N9 that is not all digits.
    EXPECT_EQ(on_disk.inventory[1].identity_kind, QStringLiteral("barcode"));
}

TEST_F(DashboardTest, UnreadableFilesRecordAFailureAndShowTheCsvBoxForBothKinds) {
    struct Case {
        const char* type;
        QByteArray bytes;
        const char* title;
        const char* filters;
    };
    // In the first case the byte e9 followed by a comma is not valid UTF-8. In the second the text
    // is no zip archive, which an xlsx file has to be.
    const Case cases[] = {
        {"csv_file", QByteArray("Name,SKU\r\nCaf\xe9,1\r\n"), "Choose inventory CSV", "CSV files (*.csv);;All files (*.*)"},
        {"spreadsheet_file", QByteArray("this is not a zip archive"), "Choose inventory spreadsheet",
         "Excel spreadsheets (*.xlsx);;All files (*.*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Starts each case without the previous source and outcome, so the source under test is
        // the only one and the outcome found is its own.
        profile = AppProfile{};
        profile.sources.push_back(source_of(QString::fromLatin1(c.type)));
        // The checks below use fixed positions, so the list must start empty: the file question is
        // entry 0 and the error box entry 1.
        scripted.asked.clear();
        Dashboard& d = make();
        scripted.file_answers = {dir.write(QStringLiteral("bad.%1").arg(c.type), c.bytes)};
        d.get_inventory();
        // Stops before entries 0 and 1 are read if either is absent.
        ASSERT_GE(scripted.asked.size(), 2u);
        EXPECT_EQ(scripted.asked[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(scripted.asked[0].text, QString::fromLatin1(c.filters));
        EXPECT_EQ(scripted.asked[1].kind, QStringLiteral("error"));
        // The spreadsheet case expects this same title and opening sentence.
        EXPECT_EQ(scripted.asked[1].title, QStringLiteral("CSV import failed"));
        EXPECT_TRUE(scripted.asked[1].text.startsWith(QStringLiteral("Kestrova could not read that CSV file.\n\n")));
        // An unreadable file ends the import before any review dialog appears.
        EXPECT_TRUE(scripted.of_kind(QStringLiteral("dialog")).empty());
        const AppProfile after = stored();  // o points into it
        const OutcomeRecord* o = last_outcome(after, QStringLiteral("get_inventory"));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->status, QStringLiteral("failure"));
        EXPECT_FALSE(o->retryable);
        EXPECT_FALSE(o->error_class.isEmpty());
        EXPECT_EQ(o->procedure, QStringLiteral("Import %1").arg(QString::fromLatin1(c.type)));
        // Cutting the fixed opening off the message leaves the error text, which must be the same
        // text that was recorded as evidence.
        EXPECT_EQ(scripted.asked[1].text.mid(QStringLiteral("Kestrova could not read that CSV file.\n\n").size()),
                  o->evidence);
    }
}

TEST_F(DashboardTest, LargeFilesAreReadInTheBackgroundWithTheSameResult) {
    profile.sources.push_back(source_of(QStringLiteral("csv_file")));
    QByteArray csv = "Name,SKU,Price\r\n";
    int rows = 0;
    // Grows the file until it is at least 1000 bytes past the limit, and counts the rows on the
    // way because their number depends on that limit.
    while (csv.size() < BACKGROUND_READ_BYTES + 1000) {
        csv += "Product number " + QByteArray::number(rows) + " with a long name,SKU" + QByteArray::number(rows) +
               ",9.99\r\n";
        ++rows;
    }
    const QString path = dir.write(QStringLiteral("big.csv"), csv);
    Dashboard& d = make();
    scripted.file_answers = {path};
    on_dialog<ImportReviewDialog>([](ImportReviewDialog& review) { review.approve(); });
    // While the file is read the window keeps handling events under a modal busy dialog.
    bool busy_shown = false;
    // The timer can fire only if events are handled while get_inventory() is running. If the read
    // blocked the window, the probe would not run and busy_shown would stay false.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The cast tells the progress dialog from the review dialog, which is modal at another
        // moment of the same command.
        if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) busy_shown = true;
    });
    probe.start(5);
    d.get_inventory();
    probe.stop();
    EXPECT_TRUE(busy_shown);
    EXPECT_EQ(d.status(), QStringLiteral("Saved %1 item(s). Skipped 0 item(s).").arg(rows));
    EXPECT_EQ(profile.inventory.size(), std::size_t(rows));
    // Rows are numbered from 0, so 1000 rows would end with SKU999. Checking the last item also
    // shows that the order of the file was kept.
    EXPECT_EQ(profile.inventory.back().identity_key, QStringLiteral("SKU%1").arg(rows - 1));
}

TEST_F(DashboardTest, ManualEntryGoesThroughTheReview) {
    profile.sources.push_back(source_of(QStringLiteral("manual")));
    Dashboard& d = make();
    // Canceling at the entry form ends the command there, with a shorter status than canceling in
    // the review that follows a saved form.
    on_dialog<ManualEntryDialog>([](ManualEntryDialog& m) { m.cancel(); });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Manual entry canceled."));

    on_dialog<ManualEntryDialog>([](ManualEntryDialog& m) {
        // Only the name is filled in, so the item has no code and must land in the section for
        // missing ones.
        m.field(0)->setText(QStringLiteral("Desk Lamp"));
        m.save();
    });
    // Collected in a list so that a review that did not open fails as well: the list would be
    // empty and not hold "missing".
    QStringList review_sections;
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& r) {
        if (r.section(QStringLiteral("Needs Barcode/SKU"))) review_sections << QStringLiteral("missing");
        r.cancel();
    });
    d.get_inventory();
    EXPECT_EQ(review_sections, QStringList{QStringLiteral("missing")});
    EXPECT_EQ(d.status(), QStringLiteral("Manual entry canceled. No inventory was changed."));

    on_dialog<ManualEntryDialog>([](ManualEntryDialog& m) {
        m.field(0)->setText(QStringLiteral("Desk Lamp"));
        // With a code in the second field the same item is expected among the clean ones.
        m.field(1)->setText(QStringLiteral("DL-1"));
        m.save();
    });
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& r) {
        EXPECT_NE(r.section(QStringLiteral("Clean Items")), nullptr);
        r.approve();
    });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Saved 1 manual item(s)."));
    const AppProfile on_disk = stored();
    ASSERT_EQ(on_disk.inventory.size(), 1u);
    // Typed items carry this fixed batch id, which sets them apart from items read out of a file.
    EXPECT_EQ(on_disk.inventory[0].source_batch_id, QStringLiteral("manual"));
    EXPECT_TRUE(on_disk.outcomes.empty());  // manual entry records no outcome
}

TEST_F(DashboardTest, ManualEntryOfAStoredIdentityIsReviewedAsAPossibleDuplicate) {
    profile.sources.push_back(source_of(QStringLiteral("manual")));
    profile.inventory = {stored_item(QStringLiteral("DL-1"), QStringLiteral("Desk Lamp"))};
    Dashboard& d = make();
    // Queues the form's answers only; the command itself is started by each part of the test after
    // it has set its own review handler.
    auto type_item = [this] {
        on_dialog<ManualEntryDialog>([](ManualEntryDialog& m) {
            m.field(0)->setText(QStringLiteral("Desk Lamp, second"));
            // Matches the stored DL-1 once spaces and case are ignored.
            m.field(1)->setText(QStringLiteral(" dl-1 "));
            m.save();
        });
    };

    // Skip (the default) saves nothing.
    type_item();
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& r) {
        EXPECT_NE(r.section(QStringLiteral("Possible Duplicates")), nullptr);
        // The item must appear in one section only, not among the clean items too.
        EXPECT_EQ(r.section(QStringLiteral("Clean Items")), nullptr);
        r.approve();
    });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Saved 0 manual item(s)."));
    EXPECT_EQ(stored().inventory.size(), 1u);

    // Add anyway keeps both records.
    type_item();
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& r) {
        // The choice has to be clicked, since skipping is preselected for a possible duplicate.
        for (QRadioButton* choice : r.findChildren<QRadioButton*>())
            if (choice->text() == QStringLiteral("Add anyway")) choice->click();
        r.approve();
    });
    d.get_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("Saved 1 manual item(s)."));
    const AppProfile on_disk = stored();
    ASSERT_EQ(on_disk.inventory.size(), 2u);
    // The spaces are gone but the case is kept as typed: comparison ignores case, storage does not
    // change it.
    EXPECT_EQ(on_disk.inventory[1].identity_key, QStringLiteral("dl-1"));
    EXPECT_EQ(on_disk.inventory[1].source_batch_id, QStringLiteral("manual"));
}

TEST_F(DashboardTest, ReviewInventoryReplacesApprovedItemsInPlace) {
    // Flagged items stand at positions 1, 3 and 4 between unflagged ones, so a result that moved
    // or appended items would show up in the checks by index.
    profile.inventory = {stored_item(QStringLiteral("K1"), QStringLiteral("Kept")),
                         stored_item(QString(), QStringLiteral("First"), true),
                         stored_item(QStringLiteral("K2"), QStringLiteral("Kept too")),
                         stored_item(QString(), QStringLiteral("Second"), true),
                         stored_item(QString(), QStringLiteral("Third"), true)};
    // A copy, because the command changes profile.inventory; it supplies both the ids and the
    // expected values.
    const auto before = profile.inventory;
    Dashboard& d = make();
    on_dialog<ImportReviewDialog>([&](ImportReviewDialog& r) {
        EXPECT_EQ(r.section(QStringLiteral("Clean Items")), nullptr);
        // Found by the item's id, since the three flagged items have no code to tell them apart.
        // The typed spaces must be trimmed from the stored code.
        QTest::keyClicks(r.identity_entry(before[3].id), QStringLiteral(" 777 "));
        r.approve();
    });
    d.review_stored_inventory();
    // The counts cover the three flagged items only, one filled in and two left blank; K1 and K2
    // are not part of the review.
    EXPECT_EQ(d.status(), QStringLiteral("Review saved 1 item(s). Skipped 2 item(s)."));
    const AppProfile on_disk = stored();
    ASSERT_EQ(on_disk.inventory.size(), 5u);
    EXPECT_EQ(on_disk.inventory[0], before[0]);
    EXPECT_EQ(on_disk.inventory[1], before[1]);
    EXPECT_EQ(on_disk.inventory[2], before[2]);
    // The item keeps its id, so it was updated where it stood and not added as a new one.
    EXPECT_EQ(on_disk.inventory[3].id, before[3].id);
    EXPECT_EQ(on_disk.inventory[3].identity_key, QStringLiteral("777"));
    EXPECT_EQ(on_disk.inventory[3].identity_kind, QStringLiteral("barcode"));
    EXPECT_FALSE(on_disk.inventory[3].needs_review);
    EXPECT_TRUE(on_disk.inventory[4].needs_review);
    EXPECT_TRUE(on_disk.outcomes.empty());

    // With no flagged item left, the command is expected to report that and nothing else.
    profile.inventory = {stored_item(QStringLiteral("K1"), QStringLiteral("Kept"))};
    d.review_stored_inventory();
    EXPECT_EQ(d.status(), QStringLiteral("No stored inventory needs review right now."));
}

TEST_F(DashboardTest, FieldMappingKeepsPlatformAndConnectionDetails) {
    // The mapping mixes two connection details with two column names, to show which of them an
    // edit in the dialog may remove.
    SourceProfile s = source_of(QStringLiteral("csv_file"));
    s.field_mapping = {{QStringLiteral("platform"), QStringLiteral("shopify")},
                       {QStringLiteral("store_url"), QStringLiteral("https://shop.example")},
                       {QStringLiteral("price"), QStringLiteral("Retail")},
                       {QStringLiteral("category"), QStringLiteral("Dept")}};
    profile.sources.push_back(s);
    Dashboard& d = make();
    on_dialog<FieldMappingDialog>([](FieldMappingDialog& f) {
        // Clears fields 1 to 5 and then fills field 0. Price and category disappear from the
        // result because their fields were emptied; platform and store_url stay although the
        // dialog was given nothing for them.
        for (int i = 1; i < 6; ++i) f.field(i)->clear();
        f.field(0)->setText(QStringLiteral("Title"));
        f.save();
    });
    d.edit_field_mapping();
    EXPECT_EQ(d.status(), QStringLiteral("Inventory field mapping saved."));
    EXPECT_EQ(stored().sources.at(0).field_mapping,
              (TextMap{{QStringLiteral("platform"), QStringLiteral("shopify")},
                       {QStringLiteral("store_url"), QStringLiteral("https://shop.example")},
                       {QStringLiteral("product_name"), QStringLiteral("Title")}}));
}

TEST_F(DashboardTest, OperationSummaryExportAndImport) {
    DestinationProfile web;
    web.destination_type = QStringLiteral("website");
    // A recognizable value, so the exported file can be searched for it.
    web.field_mapping.set(QStringLiteral("api_token"), QStringLiteral("sekret-value"));
    profile.destinations.push_back(web);
    record_outcome(profile, QStringLiteral("get_inventory"), QStringLiteral("failure"), QStringLiteral("bad file"));
    Dashboard& d = make();
    d.go_full();
    click(QStringLiteral("Operation Summary"));
    ASSERT_EQ(scripted.asked.back().kind, QStringLiteral("info"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Operation Summary"));
    // Built by the same function with the same arguments, so the test follows changes in the
    // wording but fixes the limit of 5 and the empty filter.
    EXPECT_EQ(scripted.asked.back().text, format_outcome_summary(profile, QString(), 5));
    EXPECT_EQ(d.status(), QStringLiteral("Operation and error summary opened."));

    const QString target = dir.file(QStringLiteral("export.json"));
    scripted.file_answers = {target};
    click(QStringLiteral("Export Profile"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Export Kestrova profile"));
    EXPECT_EQ(scripted.asked.back().text, QStringLiteral("JSON files (*.json);;All files (*.*)"));
    EXPECT_EQ(d.status(), QStringLiteral("Profile exported."));
    const QByteArray exported = kestrova::test::TempDir::read(target);
    EXPECT_TRUE(exported.contains("\"api_token\": \"[REDACTED]\""));
    // Looks through the whole file, so the value may not turn up under some other key either.
    EXPECT_FALSE(exported.contains("sekret-value"));

    // A file that is not JSON: the box, and nothing changes.
    store.save(profile);
    const QByteArray before = kestrova::test::TempDir::read(store.profile_path());
    // The import asks for confirmation before it asks for a file, so both answers have to be
    // ready.
    scripted.yes_no_answers = {true};
    scripted.file_answers = {dir.write(QStringLiteral("notes.json"), "not json at all")};
    click(QStringLiteral("Import Profile"));
    EXPECT_EQ(scripted.asked.back().kind, QStringLiteral("error"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Profile import failed"));
    EXPECT_TRUE(scripted.asked.back().text.startsWith(QStringLiteral("Kestrova could not import that profile.\n\n")));
    EXPECT_EQ(kestrova::test::TempDir::read(store.profile_path()), before);

    // Declining the question asks for no file.
    scripted.yes_no_answers = {false};
    // Earlier steps have already asked for files, so the count is compared with its value just
    // before the click and not with zero.
    const auto files_before = scripted.of_kind(QStringLiteral("open_file")).size();
    click(QStringLiteral("Import Profile"));
    EXPECT_EQ(scripted.of_kind(QStringLiteral("open_file")).size(), files_before);

    AppProfile other;
    other.business.business_name = QStringLiteral("Imported Shop");
    const QString other_path = dir.file(QStringLiteral("other.json"));
    kestrova::export_profile(other, other_path, true);
    scripted.yes_no_answers = {true};
    scripted.file_answers = {other_path};
    // The address of the fixture's profile, which the dashboard also uses. The import has to
    // assign into this object; replacing it by another one would leave the old business name here.
    AppProfile* shared = &profile;
    click(QStringLiteral("Import Profile"));
    // The confirmation is the last entry but one, as the file question comes after it.
    EXPECT_EQ(scripted.asked[scripted.asked.size() - 2].title, QStringLiteral("Import profile?"));
    EXPECT_EQ(d.status(), QStringLiteral("Profile imported."));
    EXPECT_EQ(shared->business.business_name, QStringLiteral("Imported Shop"));  // the same object, replaced
    EXPECT_EQ(stored().business.business_name, QStringLiteral("Imported Shop"));
    // Importing does not throw the user back to the simple view.
    EXPECT_EQ(d.mode(), QStringLiteral("full"));
}

TEST_F(DashboardTest, ExportFailureIsShown) {
    Dashboard& d = make();
    // The folder does not exist, so the file cannot be created there.
    scripted.file_answers = {dir.file(QStringLiteral("missing-folder/export.json"))};
    d.export_profile();
    ASSERT_EQ(scripted.asked.back().kind, QStringLiteral("error"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Profile export failed"));
    EXPECT_NE(d.status(), QStringLiteral("Profile exported."));
}

TEST_F(DashboardTest, ReopenSetupAsksFirst) {
    Dashboard& d = make();
    // Used up in order: the first call is declined and must not reopen setup, the second is
    // accepted and must do so once.
    scripted.yes_no_answers = {false, true};
    d.reset_setup();
    EXPECT_EQ(reopened, 0);
    d.reset_setup();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(scripted.asked[0].title, QStringLiteral("Reopen setup?"));
    EXPECT_EQ(scripted.asked[0].text, QStringLiteral("This reopens setup for the public version profile. It does not "
                                                     "touch any private version."));
}

TEST_F(DashboardTest, PreviewsRecordShowAndSave) {
    // The real jobs: Price Sync is off in a default profile.
    Dashboard& d = make();
    // A blocked preview gives a warning and not an error, and is still recorded as an outcome.
    d.price_sync_stub();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(scripted.asked[0].title, QStringLiteral("Price Sync Preview"));
    EXPECT_TRUE(scripted.asked[0].text.startsWith(QStringLiteral("Price Sync is turned off in this profile.")));
    const AppProfile after_price = stored();  // o points into it
    const OutcomeRecord* o = last_outcome(after_price, QStringLiteral("price_sync_preview"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, QStringLiteral("blocked"));
    EXPECT_EQ(o->procedure, QStringLiteral("safe preview"));

    // A successful result without details: information box, evidence the summary alone.
    Dashboard::Services services;
    // Details are left unset, so the evidence can be compared with the summary alone.
    services.inventory_push = [](AppProfile&) {
        PreviewJobResult r;
        r.success = true;
        r.title = QStringLiteral("Inventory Push Preview");
        r.summary = QStringLiteral("Preview complete. No outside system was changed.");
        return r;
    };
    // The return type is written out because the body only throws; without it the lambda would
    // return void and not fit the service.
    services.cleanup = [](AppProfile&) -> PreviewJobResult { throw Error(QStringLiteral("ConnectorError"), QStringLiteral("engine broke")); };
    // A second dashboard, since the replaced jobs are handed over when it is made.
    Dashboard& e = make(services);
    scripted.asked.clear();
    e.inventory_push_stub();
    EXPECT_EQ(scripted.asked.at(0).kind, QStringLiteral("info"));
    EXPECT_EQ(e.status(), QStringLiteral("Preview complete. No outside system was changed."));
    const AppProfile after_push = stored();
    // Points o at the fresh copy; after_price was read before this preview ran and does not
    // contain its record.
    o = last_outcome(after_push, QStringLiteral("inventory_push_preview"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, QStringLiteral("success"));
    EXPECT_EQ(o->evidence, QStringLiteral("Preview complete. No outside system was changed."));

    // A failure inside a preview: an error box titled after it; nothing recorded.
    const auto outcomes = stored().outcomes.size();
    e.cleanup_stub();
    EXPECT_EQ(scripted.asked.back().kind, QStringLiteral("error"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Clean-up Preview"));
    EXPECT_TRUE(scripted.asked.back().text.endsWith(QStringLiteral("engine broke")));
    EXPECT_EQ(stored().outcomes.size(), outcomes);
}

TEST_F(DashboardTest, FailedSavesAreShownAndTheChangeIsKept) {
    Dashboard& d = make();
    break_saves();
    on_dialog<AppearanceDialog>([](AppearanceDialog& a) {
        // Entry 1 of the first menu is expected to be dark_cyan, the theme checked at the end.
        a.menu(0)->setCurrentIndex(1);
        a.save();
    });
    d.edit_appearance();
    const auto errors = scripted.of_kind(QStringLiteral("error"));
    // One failed save must give one box, not a second one from a later step of the command.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Appearance Settings: profile not saved"));
    EXPECT_EQ(profile.appearance.theme, QStringLiteral("dark_cyan"));  // kept in memory
    EXPECT_FALSE(saved());
    // The success text may not appear, although the new theme is already in effect in memory.
    EXPECT_NE(d.status(), QStringLiteral("Appearance settings saved."));
}

}  // namespace
