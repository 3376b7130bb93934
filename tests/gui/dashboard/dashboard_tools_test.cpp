// The dashboard's tools that open other families' windows: checks, sales, tutorials.

#include "dashboard_support.h"

#include "gui/assistant/tutorial_dialog.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/setup/setup_check_dialog.h"

#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::DashboardTest;

namespace {

int lines_starting(const QString& text, const QString& prefix) {
    int n = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(prefix)) ++n;
    return n;
}

TEST_F(DashboardTest, SetupCheckStatusCountsWhatTheDialogListed) {
    profile.business.business_name.clear();  // an error
    DestinationProfile web;
    web.name = QStringLiteral("Shop site");
    web.destination_type = QStringLiteral("website");
    web.enabled = true;
    profile.destinations.push_back(web);
    Dashboard& d = make();
    QString listed;
    on_dialog<SetupCheckDialog>([&](SetupCheckDialog& s) {
        listed = s.text_area()->toPlainText();
        s.close_button()->click();
    });
    d.run_setup_check();
    ASSERT_FALSE(listed.isEmpty());
    const int errors = lines_starting(listed, QStringLiteral("[ERROR]"));
    const int warnings = lines_starting(listed, QStringLiteral("[WARN]"));
    EXPECT_GT(errors + warnings, 0);
    EXPECT_EQ(d.status(), QStringLiteral("Setup check complete: %1 error(s), %2 warning(s).").arg(errors).arg(warnings));
    EXPECT_FALSE(saved());
}

TEST_F(DashboardTest, ConnectorCheckSavesTheSafeTestOutcomes) {
    DestinationProfile web;
    web.name = QStringLiteral("Shop site");
    web.destination_type = QStringLiteral("website");
    web.connection_type = QStringLiteral("api");
    web.enabled = true;
    web.field_mapping.set(QStringLiteral("platform"), QStringLiteral("shopify"));
    profile.destinations.push_back(web);
    Dashboard& d = make();
    std::size_t recorded_in_dialog = 0;
    on_dialog<ConnectorCheckDialog>([&](ConnectorCheckDialog& c) {
        recorded_in_dialog = profile.outcomes.size();
        c.close_button()->click();
    });
    d.run_connector_check();
    EXPECT_EQ(d.status(), QStringLiteral("Connector setup check complete."));
    EXPECT_GT(recorded_in_dialog, 0u);
    EXPECT_EQ(stored().outcomes.size(), recorded_in_dialog);
}

TEST_F(DashboardTest, SalesWindowsAreNotModalAndTutorialsSetTheStatus) {
    profile.sales_report.enabled = true;
    Dashboard& d = make();
    click(QStringLiteral("Sales Intelligence"));
    EXPECT_EQ(d.status(), QStringLiteral("Sales Intelligence opened."));
    click(QStringLiteral("Sales Intelligence"));
    EXPECT_EQ(d.sales_windows().size(), 2);
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("dialog")).empty());

    on_dialog<TutorialDialog>([](TutorialDialog& t) { t.close_button()->click(); });
    click(QStringLiteral("Tutorials"));
    EXPECT_EQ(d.status(), QStringLiteral("Tutorial Center opened."));
}

}  // namespace
