// The desktop program and kestrova-cli on one data folder: a sale the command line saved
// while the window was open is never overwritten by the window's next save. The window
// reloads before the owner's next input and says so; a change the window could not keep
// apart from the other program's is asked about, and neither profile is lost unasked.

#include "cli/cli_support.h"
#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/interaction.h"
#include "gui/sales/sales_dialog.h"
#include "support/broken_saves.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::gui;
using namespace kestrova::test;

namespace {

const QString SALE = QStringLiteral("Mug \xF0\x9F\x8C\xB8 <b>\"blue\"</b>");

int sales_named(const AppProfile& p, const QString& name) {
    int n = 0;
    for (const auto& s : p.sales) n += s.product_name == name;
    return n;
}

class DesktopBesideCli : public ::testing::Test {
protected:
    DesktopBesideCli() : guard(scripted) {
        AppProfile p;
        p.setup.completed = true;
        p.sales_report.enabled = false;
        ProfileStore(dir.path()).save(p);
        AppOptions options;
        options.schedule_update = false;
        app = std::make_unique<KestrovaPublicApp>(ProfileStore(dir.path()), std::move(options));
        app->show_first_screen();
        dashboard = dynamic_cast<Dashboard*>(app->active());
    }

    // A sale recorded by kestrova-cli, as a script beside the open window would.
    void cli_records(const QString& name) {
        const CliResult r = run_cli({QStringLiteral("--profile-dir"), dir.path(), QStringLiteral("sales"),
                                     QStringLiteral("record"), QStringLiteral("--name"), name});
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    }
    // The owner picks a theme (1: dark cyan) through the appearance dialog; `answer`
    // answers a question that the save may ask.
    void owner_picks_theme(int index = 1, const QString& answer = {}) {
        scripted.dialog_handlers.push_back([index](QDialog& d) {
            auto* a = dynamic_cast<AppearanceDialog*>(&d);
            EXPECT_NE(a, nullptr);
            if (!a) return 0;
            a->menu(0)->setCurrentIndex(index);
            a->save();
            return a->QDialog::result();
        });
        if (!answer.isEmpty()) answer_external_change(answer);
        dashboard->edit_appearance();
    }
    // Answers the question about the other program's profile (`button` empty: closed).
    void answer_external_change(const QString& button) {
        scripted.dialog_handlers.push_back([this, button](QDialog& d) {
            auto* box = dynamic_cast<QMessageBox*>(&d);
            EXPECT_NE(box, nullptr);
            if (!box) return 0;
            ++asked;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Profile changed by another program"));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) b->click();
            return 0;
        });
    }
    AppProfile on_disk() const { return ProfileStore(dir.path()).load(); }
    // Replaced copies of the other program's profile beside profile.json.
    QStringList copies() const {
        return QDir(dir.path()).entryList({QStringLiteral("profile.replaced-*.json")}, QDir::Files);
    }

    TempDir dir;
    ScriptedInteraction scripted;
    ScopedInteraction guard;
    std::unique_ptr<KestrovaPublicApp> app;
    Dashboard* dashboard = nullptr;
    int asked = 0;
};

}  // namespace

TEST_F(DesktopBesideCli, TheWindowReloadsBeforeTheOwnersNextInput) {
    ASSERT_NE(dashboard, nullptr);
    dashboard->open_sales_intelligence();
    ASSERT_EQ(dashboard->sales_windows().size(), 1);
    auto* sales = dynamic_cast<SalesDialog*>(dashboard->sales_windows().front());
    ASSERT_NE(sales, nullptr);

    cli_records(SALE);
    QTest::mousePress(dashboard, Qt::LeftButton);  // the owner comes back to the window
    EXPECT_EQ(sales_named(app->profile(), SALE), 1);
    EXPECT_EQ(dashboard->status(), QString::fromLatin1(PROFILE_RELOADED_STATUS));
    EXPECT_EQ(&sales->profile(), &app->profile());
    EXPECT_EQ(sales_named(sales->profile(), SALE), 1);

    owner_picks_theme();
    const AppProfile stored = on_disk();
    EXPECT_EQ(sales_named(stored, SALE), 1) << "the window saved over the command line's sale";
    EXPECT_EQ(stored.appearance.theme, QStringLiteral("dark_cyan"));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("error")).empty());

    // Input with nothing new on disk changes nothing.
    dashboard->set_status(QStringLiteral("Ready."));
    QTest::keyClick(dashboard, Qt::Key_Shift);
    EXPECT_EQ(dashboard->status(), QStringLiteral("Ready."));
}

TEST_F(DesktopBesideCli, ASaveThatMeetsAnotherProgramsProfileAsksFirst) {
    ASSERT_NE(dashboard, nullptr);
    // The other program's save lands between the owner's action and the window's save.
    cli_records(SALE);
    owner_picks_theme(1, QStringLiteral("Keep My Change"));
    EXPECT_EQ(asked, 1);
    AppProfile stored = on_disk();
    EXPECT_EQ(stored.appearance.theme, QStringLiteral("dark_cyan"));
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(sales_named(ProfileStore(dir.path()).load(), SALE), 0);
    EXPECT_EQ(sales_named(import_profile(dir.file(copies().front())), SALE), 1) << "their profile was not kept";
    EXPECT_EQ(app->replaced_copy_path(), dir.file(copies().front()));

    cli_records(SALE);
    dashboard->set_status(QStringLiteral("Ready."));
    owner_picks_theme(0, QStringLiteral("Load Saved Profile"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(on_disk().appearance.theme, QStringLiteral("dark_cyan"));  // not saved over theirs
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("error")).empty());
    QCoreApplication::processEvents();  // the reload follows once the command has returned
    EXPECT_EQ(sales_named(app->profile(), SALE), 1);
    EXPECT_EQ(app->profile().appearance.theme, QStringLiteral("dark_cyan"));
    EXPECT_EQ(dashboard->status(), QString::fromLatin1(PROFILE_RELOADED_STATUS));
    EXPECT_EQ(copies().size(), 1);
}

TEST_F(DesktopBesideCli, AChangeThatCouldNotBeSavedIsAskedAboutBeforeReloading) {
    ASSERT_NE(dashboard, nullptr);
    const struct {
        QString answer;
        bool mine_kept;
    } cases[] = {{QStringLiteral("Keep My Change"), true}, {QStringLiteral("Load Saved Profile"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        scripted.asked.clear();
        const int asked_before = asked;
        {
            BrokenSaves broken;
            broken.arm();
            owner_picks_theme();  // not saved: the window holds it
        }
        ASSERT_EQ(scripted.of_kind(QStringLiteral("error")).size(), 1u);
        EXPECT_EQ(app->profile().appearance.theme, QStringLiteral("dark_cyan"));
        const QString sale = SALE + c.answer;
        cli_records(sale);
        answer_external_change(c.answer);
        QTest::mousePress(dashboard, Qt::LeftButton);
        EXPECT_EQ(asked, asked_before + 1);
        const AppProfile stored = on_disk();
        if (c.mine_kept) {
            EXPECT_EQ(stored.appearance.theme, QStringLiteral("dark_cyan"));
            EXPECT_EQ(sales_named(stored, sale), 0);
            EXPECT_FALSE(app->replaced_copy_path().isEmpty());
            EXPECT_EQ(sales_named(import_profile(app->replaced_copy_path()), sale), 1);
        } else {
            EXPECT_NE(stored.appearance.theme, QStringLiteral("dark_cyan"));
            EXPECT_EQ(sales_named(stored, sale), 1);
            EXPECT_EQ(sales_named(app->profile(), sale), 1);
            EXPECT_NE(app->profile().appearance.theme, QStringLiteral("dark_cyan"));
            EXPECT_EQ(dashboard->status(), QString::fromLatin1(PROFILE_RELOADED_STATUS));
        }
        // Put the light theme back on disk for the next case.
        AppProfile reset = on_disk();
        reset.appearance.theme = QStringLiteral("kestrova_classic");
        ProfileStore(dir.path()).save(reset);
        QTest::mousePress(dashboard, Qt::LeftButton);
    }
}

TEST_F(DesktopBesideCli, AProfileAnotherProgramLeftUnreadableIsNeitherLoadedNorOverwrittenUnasked) {
    ASSERT_NE(dashboard, nullptr);
    const QByteArray broken = "{\"schema_version\": 2, \"business\": {\"business_name\": \"half";
    dir.write(QStringLiteral("profile.json"), broken);  // an editor saved half a file
    QTest::mousePress(dashboard, Qt::LeftButton);
    QTest::mousePress(dashboard, Qt::LeftButton);
    const auto errors = scripted.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u) << "told once, not at every click";
    EXPECT_EQ(errors[0].title, QStringLiteral("Profile could not be reloaded"));
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("profile.json"))), broken);

    owner_picks_theme(1, QStringLiteral("Keep My Change"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(on_disk().appearance.theme, QStringLiteral("dark_cyan"));
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(TempDir::read(dir.file(copies().front())), broken);

    // Readable again, saved by another program: reloaded as usual.
    cli_records(SALE);
    QTest::mousePress(dashboard, Qt::LeftButton);
    EXPECT_EQ(sales_named(app->profile(), SALE), 1);
    EXPECT_EQ(dashboard->status(), QString::fromLatin1(PROFILE_RELOADED_STATUS));
}
