// The Sales Intelligence window with a week of sales, and its report-week window.

#include "screenshot_registry.h"

#include "core/io/clock.h"
#include "core/profile/store.h"
#include "core/sales/sales_analytics.h"
#include "gui/sales/sales_dialog.h"

#include <QTemporaryDir>
#include <QTimeZone>

namespace {

using namespace kestrova;

// Pictures the sales dialogs from profiles built in memory, under a clock fixed at one moment. One
// scene fills its profile from the hand-written rows here, the other from a CSV import, and both
// hand the profile and a store in a temporary folder to SalesDialog. The data has to be in place
// before a dialog is built. Locals are destroyed in reverse order, so each dialog goes before the
// profile, store and parent widget it was given.
AppProfile week_of_sales() {
    struct Line {
        const char* name;
        const char* category;
        int quantity;
        const char* gross;
        const char* sold_at;
        const char* listed;
    };
    // The sales cover every day from Monday 4 March to Sunday 10 March 2024. The gross column is
    // the total for the line, not a unit price: two lamps are 59.98 and a single one is 29.99. The
    // eleven rows add up to 27 units and 1206.45, which helps when checking figures in the
    // picture.
    const Line lines[] = {
        {"Blue Ceramic Lamp", "Lighting", 2, "59.98", "2024-03-04T10:15:00+00:00", "2024-02-26T09:00:00+00:00"},
        {"Walnut Writing Desk", "Furniture", 1, "349.00", "2024-03-04T15:40:00+00:00", "2024-02-10T09:00:00+00:00"},
        {"Dog Leash, Leather", "Pet Supplies", 4, "79.96", "2024-03-05T11:05:00+00:00", "2024-03-01T09:00:00+00:00"},
        {"Lavender Candle", "Home & Household", 6, "71.70", "2024-03-05T13:20:00+00:00", "2024-03-03T09:00:00+00:00"},
        {"RC Car Monster Truck", "Toys & Games", 3, "134.97", "2024-03-06T16:00:00+00:00", "2024-02-28T09:00:00+00:00"},
        {"Blue Ceramic Lamp", "Lighting", 1, "29.99", "2024-03-07T09:30:00+00:00", "2024-02-26T09:00:00+00:00"},
        {"Office Chair Mesh", "Furniture", 2, "258.00", "2024-03-07T12:45:00+00:00", ""},
        {"Garden Planter Set", "Patio & Garden", 2, "48.00", "2024-03-08T10:10:00+00:00", "2024-03-06T09:00:00+00:00"},
        {"Lavender Candle", "Home & Household", 3, "35.85", "2024-03-09T14:00:00+00:00", "2024-03-03T09:00:00+00:00"},
        {"Wireless Headphones", "Electronics", 1, "89.00", "2024-03-09T17:25:00+00:00", "2024-03-08T09:00:00+00:00"},
        {"Gift Card", "", 2, "50.00", "2024-03-10T11:00:00+00:00", ""},
    };
    AppProfile p;
    p.business.business_name = QStringLiteral("Maple Street Goods");
    p.sales_report.file_output_enabled = true;
    p.sales_report.reports_directory = QStringLiteral("/home/owner/Documents/Sales Reports");
    for (const auto& l : lines) {
        SaleEvent e;
        e.product_name = QString::fromUtf8(l.name);
        e.category = QString::fromUtf8(l.category);
        e.category_source = QStringLiteral("pos");
        e.quantity = l.quantity;
        // The amount stays text, so the decimal digits reach the event exactly as written in the
        // table.
        e.gross_sales = QString::fromLatin1(l.gross);
        e.sold_at = QString::fromLatin1(l.sold_at);
        e.first_listed_at = QString::fromLatin1(l.listed);
        e.source_name = QStringLiteral("Front Counter");
        p.sales.push_back(e);
    }
    return p;
}

void sales_window() {
    // Seven hours after the last sale in the table, so all the rows lie in the past. The clock is
    // declared before its guard and so outlives it.
    const FixedClock fixed(QDateTime(QDate(2024, 3, 10), QTime(18, 0), QTimeZone::utc()));
    const ScopedClock guard(fixed);
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    AppProfile profile = week_of_sales();
    QWidget dashboard;
    gui::SalesDialog window(&dashboard, profile, store);
    // The dialog lives on the stack, so Qt must not delete it when it closes; with this attribute
    // on, a close would free memory that was never allocated with new.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(880, 650);
    shots::save(window, QStringLiteral("sales_window"));

    // A child of the window but also a stack object: it is declared later, so it is destroyed
    // first and detaches itself before the parent deletes its remaining children.
    gui::ReportWeekDialog week(&window, QStringLiteral("friday"), QStringLiteral("wednesday"));
    shots::save(week, QStringLiteral("sales_report_week"));
}

// Eight weeks of a shop's POS export, imported as the window's Import button does, shown
// at the default size, at the minimum size and with an empty week.
void sales_window_charts() {
    const FixedClock fixed(QDateTime(QDate(2024, 3, 10), QTime(18, 0), QTimeZone::utc()));
    const ScopedClock guard(fixed);
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    AppProfile profile;
    profile.business.business_name = QStringLiteral("Maple Street Goods");
    // The data folder macro has to expand to a string literal, because it is joined to the path at
    // compile time.
    import_pos_sales_csv(QStringLiteral(KESTROVA_TEST_DATA_DIR "/sales/shop_eight_weeks.csv"), profile,
                         QStringLiteral("Front Counter"));
    QWidget dashboard;
    gui::SalesDialog window(&dashboard, profile, store);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(880, 650);
    shots::save(window, QStringLiteral("sales_window_charts"));
    window.resize(760, 560);
    shots::save(window, QStringLiteral("sales_window_charts_minimum"));

    // No sale is ever added to this profile, which gives the empty week.
    AppProfile empty;
    gui::SalesDialog nothing(&dashboard, empty, store);
    nothing.setAttribute(Qt::WA_DeleteOnClose, false);
    nothing.resize(880, 650);
    shots::save(nothing, QStringLiteral("sales_window_charts_empty_week"));
}

}  // namespace

KESTROVA_SCREENSHOT("sales_window", sales_window);
KESTROVA_SCREENSHOT("sales_window_charts", sales_window_charts);
