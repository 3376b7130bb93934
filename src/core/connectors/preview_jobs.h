#pragma once

// The safe previews behind the dashboard's Inventory Push, Price Sync and Clean-up
// actions, and a safe test of every connector as one report. Each reports what the job
// would do from the profile's own data, checks each destination it would touch, plans the
// first connector action as a dry run and records every planned run in the outcome memory.
// Nothing outside is ever changed. The first three run the existing-stock intake first.
// No job saves the profile; exceptions from the intake or a run are not caught.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

namespace kestrova {

struct PreviewJobResult {
    bool success = false;
    QString title;    // "Inventory Push Preview", "Price Sync Preview", "Clean-up Preview", "Connector Safe Test"
    QString summary;  // one sentence for the status line
    QStringList details;
};

PreviewJobResult run_inventory_push_preview(AppProfile& profile);
PreviewJobResult run_price_sync_preview(AppProfile& profile);
PreviewJobResult run_cleanup_preview(AppProfile& profile);
PreviewJobResult run_connector_safe_test_preview(AppProfile& profile);

// How the desktop (and the CLI) records a shown preview: operation is the title
// lower-cased with spaces turned into underscores ("inventory_push_preview",
// "clean-up_preview"), status "success" or "blocked", evidence the summary followed by a
// blank and the details joined by line breaks (the summary alone without details),
// procedure "safe preview". Does not save.
QString preview_operation(const PreviewJobResult& result);
OutcomeRecord record_preview_outcome(AppProfile& profile, const PreviewJobResult& result);
// The message-box body: the summary, an empty line and the details joined by line breaks.
QString preview_message_body(const PreviewJobResult& result);

}  // namespace kestrova
