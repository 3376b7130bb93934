/*
 * Compares the setup and connector check windows with what the command line prints for the same
 * profile, so the two cannot drift apart. The helpers save a copy of a profile and run the command
 * on it, close a real modal window from a timer, and walk the setup wizard to get a default
 * profile. The setup check only reads the profile, whereas building the connector window also
 * records test outcomes in it, so those tests take their expected values from copies first.
 */
#include "cli/cli_support.h"
#include "core/connectors/connector_readiness.h"
#include "core/previews/previews_support.h"
#include "core/profile/store.h"
#include "core/setup/setup_checks.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/kit/interaction.h"
#include "gui/setup/setup_check_dialog.h"
#include "gui/setup/setup_wizard.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::gui;
using namespace kestrova::test;

namespace {

// What kestrova-cli prints for `command` on a saved copy of `profile`.
QString cli_text(const AppProfile& profile, const QStringList& command) {
    TempDir dir;
    ProfileStore store(dir.path());
    // Saving works on a copy, so the caller's profile stays as it was and can still be given to a
    // dialog.
    AppProfile copy = profile;
    store.save(copy);
    const CliResult r = run_cli(QStringList{"--profile-dir", dir.path()} + command);
    // Does not stop the test: the output is returned anyway, and the caller's comparison then
    // shows what was printed.
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    return r.out;
}

QStringList label_texts(const QWidget& w) {
    QStringList out;
    // The search goes through nested widgets too, so it does not matter which layout or frame
    // holds a label.
    for (const QLabel* l : w.findChildren<QLabel*>()) out.append(l->text());
    return out;
}

// Opens the dialog through `show` in a real modal loop and presses Close from inside it.
template <typename Dialog>
bool close_from_inside(const std::function<void()>& show) {
    bool saw = false;
    // `show` blocks until the window closes, so the click has to be queued first. The result is
    // true only if a window of the expected type was open and its text was read-only.
    QTimer::singleShot(50, [&] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        saw = dialog->text_area()->isReadOnly();
        QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
    });
    show();
    return saw;
}

// The profile the setup wizard leaves when every page is passed with its defaults.
AppProfile wizard_defaults() {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    AppProfile profile;
    // The wizard does not go past the business page with an empty name; it warns instead.
    profile.business.business_name = "Corner Shop";
    int completions = 0;
    auto wizard = std::make_unique<SetupWizard>(nullptr, profile, [&](AppProfile&) { ++completions; });
    // The limit of 30 keeps a page that refuses to move on from hanging the test; the completion
    // check below then fails.
    for (int i = 0; i < 30 && completions == 0; ++i) {
        wizard->next();
        // No event loop runs here, so widgets handed to deleteLater would pile up from page to
        // page unless their deletion is forced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(completions, 1);
    // A warning would mean that some page did not accept its own defaults.
    EXPECT_TRUE(scripted.of_kind("warning").empty());
    return profile;
}

}  // namespace

TEST(SetupCheckWindow, ShowsTheSameTextAsTheCliReadOnly) {
    const AppProfile profile = realistic_shop_profile();
    SetupCheckDialog dialog(nullptr, profile);
    EXPECT_EQ(dialog.windowTitle(), "Kestrova Setup Check");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(720, 520));
    EXPECT_TRUE(label_texts(dialog).contains("Setup Check"));
    EXPECT_TRUE(label_texts(dialog).contains("This checks the profile only. Live POS and website connector tests will "
                                             "be added as connector modules are built."));
    EXPECT_EQ(dialog.close_button()->text(), "Close");
    EXPECT_TRUE(dialog.text_area()->isReadOnly());

    const QString shown = dialog.text_area()->toPlainText();
    // The window is compared with the command line output and with the text built directly, so a
    // change in only one of them is noticed.
    EXPECT_EQ(shown, cli_text(profile, {"setup", "check"}));
    EXPECT_EQ(shown, setup_check_text(evaluate_setup(profile)));

    // Shown before the focus is set, since a hidden widget cannot take the keyboard.
    dialog.show();
    dialog.text_area()->setFocus();
    QTest::keyClicks(dialog.text_area(), "typed");
    QTest::keyClick(dialog.text_area(), Qt::Key_Backspace);
    EXPECT_EQ(dialog.text_area()->toPlainText(), shown);
}

TEST(SetupCheckWindow, NewProfileListsTheBusinessErrorFirst) {
    const AppProfile profile;
    SetupCheckDialog dialog(nullptr, profile);
    EXPECT_TRUE(dialog.text_area()->toPlainText().startsWith(
        "[ERROR] Business: Business name is missing.\nNext: Open setup and enter a business name.\n\n"));
}

TEST(SetupCheckWindow, WizardDefaultsAndCountsMatchTheListedLines) {
    const AppProfile profile = wizard_defaults();
    ASSERT_EQ(profile.sources.size(), 1u);
    ASSERT_EQ(profile.destinations.size(), 2u);
    SetupCheckDialog dialog(nullptr, profile);
    const QString text = dialog.text_area()->toPlainText();
    // One source and two destinations give three lines of each kind. The colon right after
    // "Connector" keeps the readiness lines out of this first count.
    EXPECT_EQ(text.count("] Connector: "), 3);
    EXPECT_EQ(text.count("] Connector Readiness: "), 3);
    EXPECT_TRUE(text.contains("] Connector: Website Inventory: This destination is disabled.\n"));
    EXPECT_TRUE(text.contains("] Connector: POS: This destination is disabled.\n"));

    const std::vector<SetupCheck> checks = evaluate_setup(profile);
    // The levels are counted once in the shown text and once in the evaluated checks, so a check
    // that is dropped or printed twice makes the numbers differ.
    EXPECT_EQ(text.count("[ERROR] "), count_checks(checks, check_level::error));
    EXPECT_EQ(text.count("[WARN] "), count_checks(checks, check_level::warning));
    EXPECT_EQ(text, cli_text(profile, {"setup", "check"}));
}

TEST(SetupCheckWindow, CloseEndsTheModalWindow) {
    const AppProfile profile = realistic_shop_profile();
    QWidget parent;
    EXPECT_TRUE(close_from_inside<SetupCheckDialog>([&] { show_setup_check(&parent, profile); }));

    ScriptedInteraction scripted;
    // From here on dialogs go to the handler below instead of a real modal loop.
    ScopedInteraction guard(scripted);
    QString title;
    scripted.dialog_handlers.push_back([&](QDialog& d) {
        title = d.windowTitle();
        return int(QDialog::Rejected);
    });
    show_setup_check(&parent, profile);
    EXPECT_EQ(title, "Kestrova Setup Check");
}

TEST(ConnectorCheckWindow, ShowsTheCliTextAndRecordsTheSafeTests) {
    AppProfile profile = realistic_shop_profile();
    // Taken before the window is built, because building it adds outcomes to `profile`.
    const QString cli = cli_text(profile, {"connector", "check"});

    AppProfile expected = profile;
    // Runs the same report on a copy to learn how many outcomes to expect, and in which order.
    connector_check_report(expected);
    const std::size_t recorded = expected.outcomes.size();
    ASSERT_GT(recorded, 0u);

    ConnectorCheckDialog dialog(nullptr, profile);
    EXPECT_EQ(dialog.windowTitle(), "Connector Setup Check");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(760, 560));
    EXPECT_TRUE(label_texts(dialog).contains("Connector Setup Check"));
    EXPECT_TRUE(label_texts(dialog).contains("This checks whether POS, website, and inventory-source profiles are "
                                             "ready for non-destructive connector tests."));
    EXPECT_TRUE(dialog.text_area()->isReadOnly());
    EXPECT_EQ(dialog.text_area()->toPlainText(), cli);
    // The window text equals `cli`, so this keeps the token out of both.
    EXPECT_FALSE(cli.contains("tok-SECRET-4242"));

    // The safe tests are in the profile once the window is built; showing it runs none again.
    ASSERT_EQ(profile.outcomes.size(), recorded);
    for (std::size_t i = 0; i < recorded; ++i) {
        EXPECT_EQ(profile.outcomes[i].operation, expected.outcomes[i].operation);
        EXPECT_EQ(profile.outcomes[i].context_key, expected.outcomes[i].context_key);
    }
    dialog.show();
    QApplication::processEvents();
    // Resizing forces a new layout and repaint, neither of which may run the tests again.
    dialog.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(profile.outcomes.size(), recorded);
}

TEST(ConnectorCheckWindow, CloseReturnsWithTheOutcomesInTheProfile) {
    AppProfile profile = realistic_shop_profile();
    QWidget parent;
    EXPECT_TRUE(close_from_inside<ConnectorCheckDialog>([&] { show_connector_check(&parent, profile); }));
    std::size_t after_first = profile.outcomes.size();
    EXPECT_GT(after_first, 0u);
    // Holds for the whole list, so the window adds no other kind of record.
    for (const OutcomeRecord& o : profile.outcomes) EXPECT_TRUE(o.operation.startsWith("safe_test"));

    // Each opening runs the tests once more.
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    scripted.dialog_handlers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    show_connector_check(&parent, profile);
    // Outcomes are appended and not replaced: if the first opening left 5, the second makes it 10.
    EXPECT_EQ(profile.outcomes.size(), 2 * after_first);
    EXPECT_EQ(scripted.of_kind("dialog").size(), 1u);
}
