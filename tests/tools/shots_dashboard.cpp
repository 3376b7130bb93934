// The dashboard in both modes and several looks, its look dialogs and the intake dialogs.

#include "screenshot_registry.h"

#include "core/outcomes/outcome_memory.h"
#include "core/profile/store.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/dashboard/inventory_loading.h"
#include "gui/kit/interaction.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/intake/manual_entry_dialog.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QScrollArea>

#include <QLineEdit>
#include <QTemporaryDir>

namespace {

using namespace kestrova;

// Common starting point for the shots below. It is returned by value, so a caller can change the
// theme or other settings without affecting the next picture.
AppProfile sample_profile() {
    AppProfile p;
    p.business.business_name = QStringLiteral("Harbor Street Goods");
    p.setup.completed = true;
    SourceProfile s;
    s.name = QStringLiteral("Primary Inventory Source");
    s.source_type = QStringLiteral("csv_file");
    s.field_mapping.set(QStringLiteral("price"), QStringLiteral("Retail $"));
    p.sources.push_back(s);
    DestinationProfile pos;
    pos.name = QStringLiteral("Store POS");
    pos.destination_type = QStringLiteral("pos");
    pos.enabled = true;
    p.destinations.push_back(pos);
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    const char* names[] = {"Handmade Ceramic Mug, Blue", "Linen Tea Towel", "Beeswax Candle 8 oz",
                           "Walnut Cutting Board Large", "Cotton Tote Bag"};
    for (int i = 0; i < 36; ++i) {
        InventoryItem item;
        item.product_name = QString::fromLatin1(names[i % 5]);
        // Every seventh item from index 3 on has no key: 3, 10, 17, 24 and 31, five of the 36.
        // These are flagged for review on the next line. The others run from 07124000 for index 0
        // to 07124035 for index 35.
        item.identity_key = i % 7 == 3 ? QString() : QStringLiteral("0712%1").arg(4000 + i);
        item.needs_review = item.identity_key.isEmpty();
        p.inventory.push_back(item);
    }
    // One success and one blocked outcome are recorded, so both kinds are present in the profile.
    // The 36 in the text repeats the loop bound above and has to be changed with it.
    record_outcome(p, QStringLiteral("get_inventory"), QStringLiteral("success"), QStringLiteral("Saved 36 item(s)."));
    record_outcome(p, QStringLiteral("price_sync_preview"), QStringLiteral("blocked"), QStringLiteral("Missing facts."));
    return p;
}

void dashboards() {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    for (const char* theme : {"kestrova_classic", "dark_cyan", "high_contrast", "storefront"}) {
        AppProfile p = sample_profile();
        p.appearance.theme = QString::fromLatin1(theme);
        gui::Dashboard d(nullptr, p, store, nullptr);
        d.resize(1040, 720);
        d.set_status(QStringLiteral("Saved 36 item(s). Skipped 2 item(s)."));
        // The simple picture has to be taken before go_full(), because the same dashboard is then
        // switched over for the full one.
        shots::save(d, QStringLiteral("dashboard_simple_%1").arg(QString::fromLatin1(theme)));
        d.go_full();
        shots::save(d, QStringLiteral("dashboard_full_%1").arg(QString::fromLatin1(theme)));
    }
    // Keyboard focus in a light and a dark theme, at the first and the minimum size; the
    // column is scrolled to the bottom so the tools below the fold show.
    for (const char* theme : {"kestrova_classic", "dark_cyan"}) {
        // Two themes, two sizes and two pictures each give eight files. The names carry only the
        // width, so two sizes of equal width would overwrite each other.
        for (const QSize size : {QSize(1040, 720), QSize(900, 620)}) {
            AppProfile p = sample_profile();
            p.appearance.theme = QString::fromLatin1(theme);
            gui::Dashboard d(nullptr, p, store, nullptr);
            d.resize(size);
            d.go_full();
            shots::save(d, QStringLiteral("dashboard_full_top_%1_%2").arg(QString::fromLatin1(theme)).arg(size.width()));
            // The top picture is already taken, so focusing and scrolling cannot alter it. Focus
            // is set after save() has shown and activated the window, with the Tab reason that a
            // keyboard move would report. Scrolling then brings the button into view.
            QPushButton* focused = d.button(QStringLiteral("Import Profile"));
            focused->setFocus(Qt::TabFocusReason);
            d.tools_scroll()->ensureWidgetVisible(focused);
            shots::save(d, QStringLiteral("dashboard_full_focus_%1_%2").arg(QString::fromLatin1(theme)).arg(size.width()));
        }
    }
    // Large text, soft compact buttons, at the minimum window size.
    AppProfile p = sample_profile();
    p.appearance.font_size = QStringLiteral("large");
    p.appearance.button_shape = QStringLiteral("soft");
    p.appearance.layout_density = QStringLiteral("compact");
    // The sales report is switched on here, and the large font is combined with the small window,
    // so more content has to fit into less room.
    p.sales_report.enabled = true;
    gui::Dashboard d(nullptr, p, store, nullptr);
    d.resize(900, 620);
    shots::save(d, QStringLiteral("dashboard_simple_large_minimum"));
    d.go_full();
    shots::save(d, QStringLiteral("dashboard_full_large_minimum"));
    // A profile with setup finished but no items, sources or destinations, for the look of both
    // modes before any data has come in.
    AppProfile empty;
    empty.setup.completed = true;
    empty.sales_report.enabled = false;
    gui::Dashboard e(nullptr, empty, store, nullptr);
    e.resize(1040, 720);
    shots::save(e, QStringLiteral("dashboard_simple_new_owner"));
    e.go_full();
    shots::save(e, QStringLiteral("dashboard_full_new_owner"));
}

void look_dialogs() {
    AppearanceProfile a;
    a.theme = QStringLiteral("dark_cyan");
    gui::AppearanceDialog appearance(nullptr, a);
    shots::save(appearance, QStringLiteral("dialog_appearance"));
    const AppProfile p = sample_profile();
    // The actions are derived from the sample profile, while its appearance keeps the default
    // theme, unlike the dark one in the dialog above.
    gui::ButtonLayoutDialog layout(nullptr, action_definitions(p), p.appearance);
    shots::save(layout, QStringLiteral("dialog_button_layout"));
}

void intake_dialogs() {
    std::vector<InventoryItem> clean, dups, missing;
    for (int i = 0; i < 26; ++i) {
        InventoryItem item;
        item.product_name = QStringLiteral("Clean product %1").arg(i + 1);
        item.identity_key = QStringLiteral("C-%1").arg(1000 + i);
        clean.push_back(item);
    }
    // Three titles for the row layout: an ordinary one, an empty one and one too long to fit. None
    // has a key, so all of them go into the missing group.
    for (const char* name : {"Linen Tea Towel", "", "A very long product title that will not fit in the row at all"}) {
        InventoryItem item;
        item.product_name = QString::fromLatin1(name);
        item.needs_review = true;
        missing.push_back(item);
    }
    // Both rows have the same product name but different keys, 07124000 and 07124001.
    for (int i = 0; i < 2; ++i) {
        InventoryItem item;
        item.product_name = QStringLiteral("Beeswax Candle 8 oz");
        item.identity_key = QStringLiteral("0712400%1").arg(i);
        dups.push_back(item);
    }
    gui::ImportReviewDialog review(nullptr, clean, dups, missing);
    // The entry is found by the id of the item, not by its row. Filling in only the first leaves
    // the other two missing rows untouched in the same picture.
    review.identity_entry(missing[0].id)->setText(QStringLiteral("0712488"));
    shots::save(review, QStringLiteral("dialog_import_review"));

    std::vector<InventoryItem> many;
    // 240 rows without a key fill the missing list alone; the clean and duplicate groups are
    // passed empty. The picture is taken after moving to page 2.
    for (int i = 0; i < 240; ++i) {
        InventoryItem item;
        item.product_name = QStringLiteral("Imported row %1").arg(i + 1);
        item.needs_review = true;
        many.push_back(item);
    }
    gui::ImportReviewDialog paged(nullptr, {}, {}, many);
    paged.show_missing_page(2);
    shots::save(paged, QStringLiteral("dialog_import_review_paged"));

    // The profile is a temporary that ends with this statement, so the source is copied out; a
    // reference to it would dangle.
    SourceProfile source = sample_profile().sources.front();
    gui::ManualEntryDialog manual(nullptr, source);
    manual.field(0)->setText(QStringLiteral("Acme Desk Lamp"));
    shots::save(manual, QStringLiteral("dialog_manual_entry"));
    gui::FieldMappingDialog mapping(nullptr, source);
    shots::save(mapping, QStringLiteral("dialog_field_mapping"));
}

// The progress window of a large import, half way through the file.
void import_progress() {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    AppProfile p = sample_profile();
    gui::Dashboard::Services services;
    // Stands in for the real reader and reports 37 of 74 MiB each round, so the window stays at
    // half. The loop has no cancel test of its own, so leaving early is up to report_progress().
    // Run to the end, 20000 rounds of at least 1 ms take 20 seconds or more.
    services.inventory_reader = [](const QString&, const SourceProfile&, const std::vector<InventoryItem>&,
                                   const ImportProgress& progress) {
        for (int i = 0; i < 20000; ++i) {
            report_progress(progress, 37 * 1024 * 1024, 74 * 1024 * 1024);
            QThread::msleep(1);
        }
        return InventoryImport{};
    };
    gui::Dashboard d(nullptr, p, store, nullptr, services);
    d.resize(1040, 720);
    d.show();
    QFile big(dir.filePath(QStringLiteral("catalogue.csv")));
    big.open(QIODevice::WriteOnly);
    // The file is one byte larger than BACKGROUND_READ_BYTES. Its filler is never parsed, because
    // the reader above ignores the path it is given.
    big.write(QByteArray(gui::BACKGROUND_READ_BYTES + 1, 'x'));
    big.close();
    gui::ScriptedInteraction scripted;
    gui::ScopedInteraction guard(scripted);
    // The file question is answered from this list, so the path must be in place before
    // get_inventory() is called.
    scripted.file_answers = {big.fileName()};
    QTimer probe;
    bool saved = false;
    // get_inventory() is still running while the progress window is open, so the picture is taken
    // from a timer that fires in the event loop meanwhile. Ticks are skipped until the label
    // contains " of ", which means that progress text has arrived.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!window || saved || !window->labelText().contains(QStringLiteral(" of "))) return;
        // Set before the picture is taken, because save() runs the event loop itself and a later
        // tick may still find the window open.
        saved = true;
        shots::save(*window, QStringLiteral("dialog_import_progress"));
        // Cancelling after the shot asks the import to end, rather than waiting for all the rounds
        // of the reader.
        window->cancel();
    });
    probe.start(20);
    d.get_inventory();
}

}  // namespace

// The filter dialog runs the last three shots. The filter dashboard runs this one and also
// dashboard_full_conversation from the assistant shots, as both names contain it.
KESTROVA_SCREENSHOT("dashboard", dashboards);
KESTROVA_SCREENSHOT("dialog_look", look_dialogs);
KESTROVA_SCREENSHOT("dialog_intake", intake_dialogs);
KESTROVA_SCREENSHOT("dialog_import_progress", import_progress);
