// The commands behind the dashboard's buttons: inventory and profile commands, the safe
// previews and the tools.

#include "gui/dashboard/dashboard.h"

#include "core/intake/manual_entry.h"
#include "core/io/error.h"
#include "core/outcomes/outcome_memory.h"
#include "core/profile/store.h"
#include "gui/assistant/tutorial_dialog.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/inventory_loading.h"
#include "gui/dashboard/restore_backup_dialog.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/intake/manual_entry_dialog.h"
#include "gui/kit/interaction.h"

#include "core/setup/setup_checks.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/sales/sales_dialog.h"
#include "gui/setup/setup_check_dialog.h"

#include <QHash>

namespace kestrova::gui {

namespace {

// Shared by export_profile and import_profile, so both dialogs offer the same choices; each pair
// is a label and its pattern.
const FileFilters JSON_FILTERS = {{QStringLiteral("JSON files"), QStringLiteral("*.json")},
                                  {QStringLiteral("All files"), QStringLiteral("*.*")}};

}  // namespace

// ---- Inventory and profile ------------------------------------------------------------------

void Dashboard::get_inventory() {
    // Checked before front() below, which is undefined on an empty vector. Only the first
    // configured source is ever read here, and its source_type picks the route: typed entry, file
    // import, or a status message for other types.
    if (profile_.sources.empty()) {
        set_status(QStringLiteral("No inventory source is configured yet. Open setup first."));
        return;
    }
    const SourceProfile source = profile_.sources.front();
    const QString type = source.source_type;

    if (type == QLatin1String("manual")) {
        std::optional<InventoryItem> item = manual_entry(this, source);
        if (!item) {
            set_status(QStringLiteral("Manual entry canceled."));
            return;
        }
        // An identity already stored is a possible duplicate, as in a file import.
        InventoryImport entered = manual_import(std::move(*item), profile_.inventory);
        // Nothing has reached profile_.inventory yet. The typed item goes through the same review
        // as a file import, and canceling there drops it without a trace.
        std::optional<ImportReviewResult> review =
            review_import(this, std::move(entered.new_items), std::move(entered.duplicate_items),
                          std::move(entered.review_items));
        if (!review) {
            set_status(QStringLiteral("Manual entry canceled. No inventory was changed."));
            return;
        }
        profile_.inventory.insert(profile_.inventory.end(), review->approved.begin(), review->approved.end());
        // The success text is set only when save() returns true, because save() puts its own
        // failure text in the status. The redraw follows in either case, since the items are
        // already in the profile held in memory.
        if (save(QStringLiteral("Get Inventory")))
            set_status(QStringLiteral("Saved %1 manual item(s).").arg(review->approved.size()));
        render();
        return;
    }

    if (type != QLatin1String("csv_file") && type != QLatin1String("spreadsheet_file")) {
        set_status(QStringLiteral("This inventory source needs Connector Setup Check before it can run."));
        return;
    }

    const bool spreadsheet = type == QLatin1String("spreadsheet_file");
    const QString path =
        spreadsheet ? interaction().open_file(this, QStringLiteral("Choose inventory spreadsheet"),
                                              {{QStringLiteral("Excel spreadsheets"), QStringLiteral("*.xlsx")},
                                               {QStringLiteral("All files"), QStringLiteral("*.*")}})
                    : interaction().open_file(this, QStringLiteral("Choose inventory CSV"),
                                              {{QStringLiteral("CSV files"), QStringLiteral("*.csv")},
                                               {QStringLiteral("All files"), QStringLiteral("*.*")}});
    // An empty path means the file dialog was canceled; the status keeps whatever it said before.
    if (path.isEmpty()) return;

    // Built from the source type, for example "Import csv_file", and stored with the outcome of
    // both a failed and a successful import.
    const QString procedure = QStringLiteral("Import %1").arg(type);
    InventoryImport imported;
    // Catches std::exception rather than just Error, since a reader can also fail with a standard
    // library exception. An Error supplies its own message and kind; anything else is filed under
    // the kind "Error" with the text of what().
    try {
        imported = read_inventory_file(this, path, source, profile_.inventory);
    } catch (const std::exception& failure) {
        const auto* edge = dynamic_cast<const Error*>(&failure);
        const QString message = edge ? edge->message() : QString::fromLocal8Bit(failure.what());
        const QString kind = edge ? edge->kind() : QStringLiteral("Error");
        // A failed read is recorded and saved too, so the failure is kept with the profile. The
        // inventory is untouched at this point, as the read only filled a local object.
        record_outcome(profile_, QStringLiteral("get_inventory"), QStringLiteral("failure"), message, source.id,
                       procedure, kind, false);
        save(QStringLiteral("Get Inventory"));
        interaction().error(this, QStringLiteral("CSV import failed"),
                            QStringLiteral("Kestrova could not read that CSV file.\n\n%1").arg(message));
        return;
    }

    // The three lists are moved into the review and must not be used afterwards. Stored items are
    // not replaced by this import: what the owner approves is appended, and what is skipped only
    // counts towards skipped_count.
    std::optional<ImportReviewResult> review = review_import(
        this, std::move(imported.new_items), std::move(imported.duplicate_items), std::move(imported.review_items));
    if (!review) {
        set_status(QStringLiteral("Import canceled. No inventory was changed."));
        return;
    }
    const auto approved = review->approved.size();
    profile_.inventory.insert(profile_.inventory.end(), std::make_move_iterator(review->approved.begin()),
                              std::make_move_iterator(review->approved.end()));
    // Recorded before save(), so that a single save writes the new items together with their
    // outcome. With 12 approved and 3 skipped, the outcome reads "Saved 12 item(s); skipped 3."
    record_outcome(profile_, QStringLiteral("get_inventory"), QStringLiteral("success"),
                   QStringLiteral("Saved %1 item(s); skipped %2.").arg(approved).arg(review->skipped_count), source.id,
                   procedure);
    if (save(QStringLiteral("Get Inventory")))
        set_status(QStringLiteral("Saved %1 item(s). Skipped %2 item(s).").arg(approved).arg(review->skipped_count));
    render();
}

// Sends copies of the flagged items through the import review and writes the approved copies back
// over the stored ones, matched by id. Until the review returns a result, the stored inventory is
// not modified.
void Dashboard::review_stored_inventory() {
    std::vector<InventoryItem> pending;
    for (const InventoryItem& item : profile_.inventory)
        if (item.needs_review) pending.push_back(item);
    if (pending.empty()) {
        set_status(QStringLiteral("No stored inventory needs review right now."));
        return;
    }
    // The first two lists, new and duplicate items, stay empty: these items are already stored, so
    // they enter the review only as items needing a decision.
    std::optional<ImportReviewResult> review = review_import(this, {}, {}, std::move(pending));
    if (!review) {
        set_status(QStringLiteral("Inventory review canceled."));
        return;
    }
    // The hash holds pointers into review->approved, so that vector must not grow, shrink or be
    // moved from until the loop below has finished.
    QHash<QString, const InventoryItem*> approved;
    for (const InventoryItem& item : review->approved) approved.insert(item.id, &item);
    for (InventoryItem& item : profile_.inventory) {
        // Replacement happens in place, so the inventory keeps its order and length. An id missing
        // from the hash yields a null pointer; that item was not approved, keeps its needs_review
        // flag and turns up again in the next review.
        if (!item.needs_review) continue;
        if (const InventoryItem* replacement = approved.value(item.id)) item = *replacement;
    }
    if (save(QStringLiteral("Review Inventory")))
        set_status(QStringLiteral("Review saved %1 item(s). Skipped %2 item(s).")
                       .arg(review->approved.size())
                       .arg(review->skipped_count));
    render();
}

void Dashboard::edit_field_mapping() {
    if (profile_.sources.empty()) {
        set_status(QStringLiteral("No inventory source is configured yet."));
        return;
    }
    // The gui:: prefix is required: inside this class the plain name finds the member function,
    // which hides the free function that opens the dialog. The source edited is the first one, the
    // same that get_inventory reads.
    std::optional<TextMap> mapping = gui::edit_field_mapping(this, profile_.sources.front());
    if (!mapping) return;
    TextMap& details = profile_.sources.front().field_mapping;
    // Goes through the known FIELDS only, so other keys in the stored mapping survive. A field
    // absent from the dialog's result is removed rather than left at its old value, which is how
    // the owner clears a mapping.
    for (const MappingField& f : FIELDS) {
        const QString key = QString::fromLatin1(f.key);
        if (const QString* value = mapping->find_value(key)) details.set(key, *value);
        else details.remove(key);
    }
    if (save(QStringLiteral("Field Mapping"))) set_status(QStringLiteral("Inventory field mapping saved."));
    render();
}

void Dashboard::show_operation_summary() {
    interaction().info(this, QStringLiteral("Operation Summary"), format_outcome_summary(profile_, QString(), 5));
    set_status(QStringLiteral("Operation and error summary opened."));
}

void Dashboard::export_profile() {
    const QString path =
        interaction().save_file(this, QStringLiteral("Export Kestrova profile"), QStringLiteral(".json"), JSON_FILTERS);
    if (path.isEmpty()) return;
    try {
        // Writes the profile as it is in memory, not a copy of the stored file. The namespace
        // prefix keeps the call from resolving to this member function.
        kestrova::export_profile(profile_, path);
    } catch (const Error& e) {
        interaction().error(this, QStringLiteral("Profile export failed"),
                            QStringLiteral("Kestrova could not write that profile file.\n\n%1").arg(e.message()));
        set_status(QStringLiteral("Profile export failed."));
        return;
    }
    set_status(QStringLiteral("Profile exported."));
}

// Everything that can fail or be declined comes before the assignment to profile_: the question,
// the file choice, the read into a separate object and the backup. Leaving at one of those steps
// keeps the current profile as it was.
void Dashboard::import_profile() {
    if (!interaction().ask_yes_no(this, QStringLiteral("Import profile?"),
                                  QStringLiteral("Importing a profile replaces this public version profile. "
                                                 "Continue?")))
        return;
    const QString path = interaction().open_file(this, QStringLiteral("Import Kestrova profile"), JSON_FILTERS);
    if (path.isEmpty()) return;
    AppProfile imported;
    try {
        imported = kestrova::import_profile(path);
    } catch (const Error& e) {
        interaction().error(this, QStringLiteral("Profile import failed"),
                            QStringLiteral("Kestrova could not import that profile.\n\n%1").arg(e.message()));
        return;
    }
    // Placed after the read, so a file that cannot be imported causes no backup, and before the
    // assignment and save(), which replace the current profile.
    if (!keep_backup_before_replacing(this, store_, BackupKind::BeforeImport, QStringLiteral("Profile import failed"),
                                      QStringLiteral("nothing was imported")))
        return;
    // Assigns into the application's own object instead of pointing at a new one, so references
    // held elsewhere, such as those of open sales windows, remain valid. Those windows are told to
    // redraw next, even if the save then fails.
    profile_ = std::move(imported);
    refresh_sales_windows();
    if (save(QStringLiteral("Import Profile"))) set_status(QStringLiteral("Profile imported."));
    render();
}

void Dashboard::reset_setup() {
    if (!interaction().ask_yes_no(this, QStringLiteral("Reopen setup?"),
                                  QStringLiteral("This reopens setup for the public version profile. It does not "
                                                 "touch any private version.")))
        return;
    // Without a backup the callback is not reached, so setup is never reopened on a profile that
    // could not be kept.
    if (!keep_backup_before_replacing(this, store_, BackupKind::BeforeReset, QStringLiteral("Reopen setup failed"),
                                      QStringLiteral("setup was not reopened")))
        return;
    // The profile is not changed here; the callback receives it by reference and does the rest. An
    // empty callback is skipped, since calling an empty std::function throws.
    if (on_reset_setup_) on_reset_setup_(profile_);
}

// ---- Previews -------------------------------------------------------------------------------

void Dashboard::run_preview(const PreviewRunner& runner, const QString& name) {
    PreviewJobResult report;
    try {
        report = runner(profile_);
    } catch (const std::exception& failure) {
        const auto* edge = dynamic_cast<const Error*>(&failure);
        const QString message = edge ? edge->message() : QString::fromLocal8Bit(failure.what());
        interaction().error(this, name,
                            QStringLiteral("Kestrova could not finish this preview. No outside system was "
                                           "changed.\n\n%1")
                                .arg(message));
        set_status(QStringLiteral("%1 failed.").arg(name));
        return;
    }
    show_preview_result(report);
}

void Dashboard::inventory_push_stub() {
    // An injected runner takes precedence; an empty one falls back to the real preview. The two
    // commands below choose in the same way.
    PreviewRunner runner = services_.inventory_push ? services_.inventory_push : PreviewRunner(run_inventory_push_preview);
    run_preview(runner, QStringLiteral("Inventory Push Preview"));
}

void Dashboard::price_sync_stub() {
    PreviewRunner runner = services_.price_sync ? services_.price_sync : PreviewRunner(run_price_sync_preview);
    run_preview(runner, QStringLiteral("Price Sync Preview"));
}

void Dashboard::cleanup_stub() {
    PreviewRunner runner = services_.cleanup ? services_.cleanup : PreviewRunner(run_cleanup_preview);
    run_preview(runner, QStringLiteral("Clean-up Preview"));
}

// The order matters: the summary goes into the status first, so that a failing save() can
// overwrite it with its own text. The outcome is recorded and saved before the message box opens,
// and so does not depend on the owner closing it.
void Dashboard::show_preview_result(const PreviewJobResult& result) {
    set_status(result.summary);
    record_preview_outcome(profile_, result);
    save(result.title);
    if (result.success) interaction().info(this, result.title, preview_message_body(result));
    else interaction().warning(this, result.title, preview_message_body(result));
}

void Dashboard::refresh_sales_windows() {
    // Open sales windows share the profile object; they redraw from the imported one.
    profile_replaced(this, profile_);
}

// ---- Tools ----------------------------------------------------------------------------------

void Dashboard::open_sales_intelligence() {
    // QPointer turns null when its window is destroyed, so the list never holds a dangling
    // pointer, but its readers have to skip null entries. A null return from the dialog function
    // is not stored.
    if (QWidget* w = open_sales_dialog(this, profile_, store_)) sales_windows_ << QPointer<QWidget>(w);
    set_status(QStringLiteral("Sales Intelligence opened."));
}

void Dashboard::edit_appearance() {
    std::optional<AppearanceProfile> chosen = gui::edit_appearance(this, profile_.appearance);
    if (!chosen) return;
    // The whole appearance is replaced, and render() rebuilds the screen so that the new theme,
    // text size and spacing show at once.
    profile_.appearance = *chosen;
    if (save(QStringLiteral("Appearance Settings"))) set_status(QStringLiteral("Appearance settings saved."));
    render();
}

void Dashboard::edit_button_layout() {
    // The dialog gets the full list from actions(), not only the shown ones. Its result replaces
    // the entire appearance, so it has to carry over the settings it does not edit.
    std::optional<AppearanceProfile> chosen = gui::edit_button_layout(this, actions(), profile_.appearance);
    if (!chosen) return;
    profile_.appearance = *chosen;
    if (save(QStringLiteral("Button Layout"))) set_status(QStringLiteral("Button layout saved."));
    render();
}

void Dashboard::open_tutorials() {
    // The callback captures this dashboard, so it must not be called once the dashboard is gone.
    gui::open_tutorials(this, [this](const QString& s) { set_status(s); });
}

void Dashboard::run_setup_check() {
    // The counts are taken before the dialog opens, so the status describes the profile as it was
    // at that moment.
    const std::vector<SetupCheck> checks = evaluate_setup(profile_);
    const int errors = count_checks(checks, check_level::error);
    const int warnings = count_checks(checks, check_level::warning);
    show_setup_check(this, profile_);
    set_status(QStringLiteral("Setup check complete: %1 error(s), %2 warning(s).").arg(errors).arg(warnings));
}

void Dashboard::run_connector_check() {
    show_connector_check(this, profile_);
    // The dialog recorded the outcome of every safe test it ran.
    if (save(QStringLiteral("Connector Setup Check"))) set_status(QStringLiteral("Connector setup check complete."));
}

}  // namespace kestrova::gui
