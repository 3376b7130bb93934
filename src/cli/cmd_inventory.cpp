// inventory import FILE [--approve] | inventory list

#include "cli/command.h"
#include "core/intake/csv_importer.h"
#include "core/intake/csv_listing.h"
#include "core/intake/import_review.h"
#include "core/intake/spreadsheet_importer.h"
#include "core/io/error.h"
#include "core/io/json_writer.h"
#include "core/outcomes/outcome_memory.h"
#include "core/profile/profile_json.h"

namespace kestrova::cli {
namespace {

constexpr const char* USAGE = "usage: inventory import FILE [--approve] | inventory list";

// Writes a key and its array, so the caller must have an object open in the writer.
void write_items(JsonWriter& w, std::string_view name, const std::vector<InventoryItem>& items) {
    w.key(name);
    w.begin_array();
    for (const InventoryItem& item : items) to_dict(w, item);
    w.end_array();
}

// print_items builds the same "key | name" text in its own buffer with an indent, so a change to
// the format has to be made in both functions.
QString item_line(const InventoryItem& item) {
    const QString name = item.product_name.isEmpty() ? QStringLiteral("[no product name]") : item.product_name;
    return item.identity_key + QStringLiteral(" | ") + name;
}

void print_items(Context& ctx, const std::vector<InventoryItem>& items) {
    // The lines of a large file go out in blocks of whole lines instead of one by one.
    static const QString no_name = QStringLiteral("[no product name]");
    // The buffer reserves 65,536 characters but is written out from 32,768 on. The line that
    // crosses the mark therefore still fits without a new allocation, unless that line is itself
    // about 32,000 characters long.
    QString block;
    block.reserve(1 << 16);
    for (const InventoryItem& item : items) {
        block += QLatin1String("  ");
        block += item.identity_key;
        block += QLatin1String(" | ");
        block += item.product_name.isEmpty() ? no_name : item.product_name;
        block += QLatin1Char('\n');
        // Checked only after a complete line. With 32,760 characters in the block, a line of 40
        // brings it to 32,800, and the whole block goes out.
        if (block.size() >= (1 << 15)) {
            ctx.out() << block;
            // Unlike clear(), truncate(0) keeps the allocated buffer for the next block.
            block.truncate(0);
        }
    }
    // Writes what is left below the mark; without this a short list would print nothing at all.
    if (!block.isEmpty()) ctx.out() << block;
}

void print_lines(Context& ctx, const ImportLines& lines) {
    for (const std::string& block : lines.blocks) ctx.print_utf8(block);
}

// Imports through the first configured source only. Without approve the result is just shown and
// the profile is not saved. With approve the accepted items are added to the inventory, the
// outcome is recorded and the profile is saved.
int import_command(Context& ctx, const QString& path, bool approve) {
    AppProfile& profile = ctx.profile();
    if (profile.sources.empty()) return ctx.fail(QStringLiteral("No inventory source is configured yet. Open setup first."));
    // A copy, so the id given to record_outcome later does not refer into the profile which that
    // call may change.
    const SourceProfile source = profile.sources.front();
    const bool csv = source.source_type == QLatin1String("csv_file");
    if (source.source_type == QLatin1String("manual")) {
        return ctx.fail(QStringLiteral("The first inventory source is manual entry, which is done in the desktop "
                                       "program: open Kestrova and choose Get Inventory to type items in."));
    }
    if (!csv && source.source_type != QLatin1String("spreadsheet_file")) {
        return ctx.fail(QStringLiteral("This inventory source needs Connector Setup Check before it can run."));
    }
    // Names the procedure in the recorded outcome, for example "Import csv_file".
    const QString procedure = QStringLiteral("Import ") + source.source_type;

    InventoryImport imported;
    // The printed list needs only each item's line: a CSV file is not kept as items then.
    const bool lines_only = csv && !approve && !ctx.json();
    // Either this or imported is filled, depending on lines_only. A CSV import with --json or
    // --approve still goes through import_csv, because those paths need the items themselves.
    ImportListing listing;
    try {
        if (lines_only) {
            listing = list_csv_import(path, source, profile.inventory);
        } else {
            imported = csv ? import_csv(path, source, profile.inventory)
                           : import_spreadsheet(path, source, profile.inventory);
        }
    } catch (const Error& e) {
        // Only an approving run records and saves a failure; a failed preview leaves the saved
        // profile as it was.
        if (approve) {
            record_outcome(profile, QStringLiteral("get_inventory"), QStringLiteral("failure"), e.message(), source.id,
                           procedure, e.kind(), false);
            ctx.save();
        }
        return ctx.fail(QStringLiteral("Kestrova could not read that CSV file.\n\n") + e.message());
    }

    if (lines_only) {
        ctx.out() << listing.new_items.count << " clean item(s) ready to save\n";
        print_lines(ctx, listing.new_items);
        ctx.out() << listing.review_items.count << " item(s) missing barcode/SKU\n";
        print_lines(ctx, listing.review_items);
        ctx.out() << listing.duplicate_items.count << " possible duplicate(s)\n";
        print_lines(ctx, listing.duplicate_items);
        ctx.flush_output();
        // The listing is moved away here, so it must not be read after this line. Its blocks have
        // been printed and flushed by then.
        Context::release(std::move(listing));
        return ExitCode::Ok;
    }
    if (!approve) {
        if (ctx.json()) {
            JsonWriter w;
            w.begin_object();
            write_items(w, "new", imported.new_items);
            write_items(w, "duplicates", imported.duplicate_items);
            write_items(w, "review", imported.review_items);
            w.end_object();
            ctx.print_json(w.str());
            Context::release(std::move(imported));
            return ExitCode::Ok;
        }
        ctx.out() << imported.new_items.size() << " clean item(s) ready to save\n";
        print_items(ctx, imported.new_items);
        ctx.out() << imported.review_items.size() << " item(s) missing barcode/SKU\n";
        print_items(ctx, imported.review_items);
        ctx.out() << imported.duplicate_items.size() << " possible duplicate(s)\n";
        print_items(ctx, imported.duplicate_items);
        Context::release(std::move(imported));
        return ExitCode::Ok;
    }

    // What the review approves when nothing is typed and every duplicate stays on Skip.
    ImportReviewResult review = apply_review_decisions(std::move(imported.new_items), std::move(imported.duplicate_items),
                                                       std::move(imported.review_items), {}, {});
    // This count goes into the recorded outcome, the status line and the JSON, so all three agree.
    const qsizetype approved = qsizetype(review.approved.size());
    profile.inventory.reserve(profile.inventory.size() + review.approved.size());
    // The items are moved out one by one. review.approved keeps its size, but its elements must
    // not be read after this loop.
    for (InventoryItem& item : review.approved) profile.inventory.push_back(std::move(item));
    record_outcome(profile, QStringLiteral("get_inventory"), QStringLiteral("success"),
                   QStringLiteral("Saved %1 item(s); skipped %2.").arg(approved).arg(review.skipped_count), source.id,
                   procedure);
    // One save stores the new items together with their outcome, so it has to come after both. It
    // also comes before the status is printed, so "Saved" appears only once save has returned.
    ctx.save();
    // With 3 approved and 2 skipped this reads "Saved 3 item(s). Skipped 2 item(s).", while the
    // recorded outcome reads "Saved 3 item(s); skipped 2."
    const QString status = QStringLiteral("Saved %1 item(s). Skipped %2 item(s).").arg(approved).arg(review.skipped_count);
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("approved", static_cast<long long>(approved));
        w.member("skipped_count", review.skipped_count);
        w.member("status", status);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << status << '\n';
    }
    return ExitCode::Ok;
}

// Reads the profile without changing or saving it. An empty inventory gives an empty array with
// --json and a sentence in the text output.
int list_command(Context& ctx) {
    const AppProfile& profile = ctx.profile();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_array();
        for (const InventoryItem& item : profile.inventory) to_dict(w, item);
        w.end_array();
        ctx.print_json(w.str());
        return ExitCode::Ok;
    }
    if (profile.inventory.empty()) {
        ctx.out() << "No inventory items yet.\n";
        return ExitCode::Ok;
    }
    for (const InventoryItem& item : profile.inventory) {
        ctx.out() << item_line(item);
        if (item.needs_review) ctx.out() << "  (needs review: " << item.review_reason << ')';
        ctx.out() << '\n';
    }
    return ExitCode::Ok;
}

// One registration serves both subcommands. The flag is taken out first, so the argument counts
// below cover only the subcommand and the file.
int inventory_command(Context& ctx) {
    const bool approve = ctx.take_flag(QStringLiteral("--approve"));
    const QStringList args = ctx.positional();
    // value(0) gives an empty string when there are no arguments, which matches neither subcommand
    // and ends in the usage text.
    const QString sub = args.value(0);
    // Without this check, "import --aprove" would have the right number of words and take
    // "--aprove" as the file. It also means that a file argument cannot begin with "--".
    for (const QString& a : args)
        if (a.startsWith(QLatin1String("--"))) return ctx.usage(QString::fromLatin1(USAGE));
    if (sub == QLatin1String("import") && args.size() == 2) return import_command(ctx, args[1], approve);
    // The list has nothing to approve, so --approve is refused here instead of being ignored.
    if (sub == QLatin1String("list") && args.size() == 1 && !approve) return list_command(ctx);
    return ctx.usage(QString::fromLatin1(USAGE));
}

}  // namespace

KESTROVA_CLI_COMMAND("inventory", "inventory import FILE [--approve] | inventory list", inventory_command);

}  // namespace kestrova::cli
