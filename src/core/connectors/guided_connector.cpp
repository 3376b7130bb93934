/*
 * Supplies the fixed wording for connector setup: menu labels, option lists and step-by-step
 * instructions, looked up by connection type in constant tables. connection_options_for picks the
 * types that suit a context and takes their labels from connection_label, so a label is worded in
 * one place. Lookups compare exactly and have a fallback instead of an error, so an unrecognised
 * type still gives something to show.
 */
#include "core/connectors/guided_connector.h"

namespace kestrova {

// The type strings are the keys that the other tables and the option lists use, so renaming one
// here alone would make its menu entry show the bare type. Row order does not set menu order;
// connection_options_for does that.
const std::vector<std::pair<QString, QString>> CONNECTION_LABELS = {
    {"api", "API key / developer connection"},
    {"dashboard", "Website dashboard / browser-guided connection"},
    {"file_import", "File import or export"},
    {"direct", "Direct/local POS or database connection"},
    {"cms", "Website CMS / content table"},
    {"email", "Email receipt or email attachment"},
    {"manual", "Manual entry"},
    {"custom", "Other / custom guided connection"},
    {"unknown", "Not sure yet"},
};

// There is no row for "unknown", which sends it to the fallback steps. The fourth cms step is
// written as two adjacent literals that the compiler joins, so that row has five steps; a comma
// between them would split the sentence into two steps.
const std::vector<std::pair<QString, QStringList>> GUIDED_STEPS = {
    {"api",
     {"Open the system's settings, integrations, developer, or API area.",
      "Look for API key, access token, personal token, or developer app.",
      "Copy only the key/token into a secure credential field when that field exists.",
      "Look for store ID, location ID, site ID, or collection ID.",
      "Run a connection test before allowing live automation."}},
    {"dashboard",
     {"Open the web dashboard in a guided browser.",
      "Navigate to the page where products or inventory are visible.",
      "Identify the product name, barcode/SKU, price, quantity, and image areas.",
      "Teach Kestrova the add, edit, save, next page, and delete controls.",
      "Run a dry test before live automation."}},
    {"file_import",
     {"Find the system's import/export page.",
      "Download or inspect a sample template.",
      "Map Kestrova fields to the file columns.",
      "Run a safe sample import."}},
    {"cms",
     {"Open the website CMS or content manager.",
      "Choose the closest platform family, such as Wix CMS, Airtable-style CMS, or a custom content table.",
      "Find the collection/table where products are stored.",
      "Record collection name, field IDs, identity field, price field, quantity/status field, and image field "
      "details.",
      "Run a read-only test, then a temporary write/delete test."}},
    {"email",
     {"Open the email account where receipts or inventory messages arrive.",
      "Find the sender address, subject pattern, attachment type, and receipt format.",
      "Choose whether Kestrova should read attachments, links, or message text.",
      "Run a read-only mailbox test before importing anything."}},
    {"direct",
     {"Identify whether the system is installed on this computer, another computer, or a local network.",
      "Find the local folder, database path, device address, or vendor connection tool.",
      "Confirm the user has permission to connect.",
      "Run a read-only local connection test first."}},
    {"manual",
     {"Use this when the user will type items directly into Kestrova.",
      "Confirm which fields are required: product name, barcode/SKU, price, quantity, and image.",
      "Add one safe sample item and review it before using it in live inventory."}},
    {"custom",
     {"Ask the user what they see and where the product data lives.",
      "Collect a sample file, screenshot, dashboard page, receipt link, or export.",
      "Choose the closest platform family, even if the final answer is Unknown / Needs Guided Discovery.",
      "Map the product name, barcode/SKU, price, quantity, image, and sold status.",
      "Run a dry test and require user confirmation before live automation."}},
};

const QStringList GUIDED_FALLBACK_STEPS = {
    "Choose how this system can be reached.",
    "If unsure, start with Guided Setup and describe what the user sees.",
    "Use screenshots or browser capture later if the page is unfamiliar.",
};

// Returns a copy of the first matching row's steps. The match is case-sensitive, so "API" gets the
// fallback steps while "api" gets its own.
QStringList guided_steps_for(const QString& connection_type) {
    for (const auto& [type, steps] : GUIDED_STEPS)
        if (type == connection_type) return steps;
    return GUIDED_FALLBACK_STEPS;
}

QString connection_label(const QString& connection_type) {
    for (const auto& [type, label] : CONNECTION_LABELS)
        if (type == connection_type) return label;
    // Returning the type keeps a menu entry readable when a type is offered before it has a label:
    // "ftp" would show as "ftp".
    return connection_type;
}

// The order of each list is the order of the returned options. "unknown" closes every list, so the
// user can go on without having decided.
std::vector<std::pair<QString, QString>> connection_options_for(const QString& context) {
    QStringList types;
    // Leaves out "direct", which is offered for pos and for unrecognised contexts.
    if (context == QLatin1String("inventory_source"))
        types = {"manual", "file_import", "dashboard", "api", "email", "cms", "custom", "unknown"};
    else if (context == QLatin1String("website"))
        types = {"cms", "api", "dashboard", "file_import", "custom", "unknown"};
    else if (context == QLatin1String("pos"))
        types = {"api", "dashboard", "file_import", "direct", "custom", "unknown"};
    else
        types = {"api", "dashboard", "file_import", "cms", "email", "direct", "manual", "custom", "unknown"};
    std::vector<std::pair<QString, QString>> options;
    options.reserve(types.size());
    // Stores the type beside its label, so the caller can save the type and show the label. For
    // "website" the first pair is "cms" with "Website CMS / content table".
    for (const QString& type : types) options.emplace_back(type, connection_label(type));
    return options;
}

}  // namespace kestrova
