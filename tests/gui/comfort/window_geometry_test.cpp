// The Sales Intelligence window opens where and as large as the owner last left it. The
// geometry lives in the program's settings file (here a temporary INI file), never in the
// profile folder.

#include "core/profile/store.h"
#include "gui/kit/interaction.h"
#include "gui/kit/window_memory.h"
#include "gui/sales/sales_dialog.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::TempDir;

namespace {

// Opens the sales window through open_sales_dialog, changes or destroys it, and opens it again to
// see which geometry returns. The fixture turns window memory on before a test and off after it,
// because the switch outlives a single window. Closing only schedules the window's deletion, so
// settle() has to run before a test can rely on the window being gone.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class SalesGeometry : public ::testing::Test {
protected:
    // The profile gets its own "data" folder beside "config", so a test can list the profile
    // folder without meeting the settings file.
    SalesGeometry() : store(dir.file("data")) {}
    void SetUp() override {
        // Puts a profile file on disk, which gives the last fixture test bytes to compare.
        store.save(profile);
        enable_window_memory(settings_file());
    }
    // Runs even when an assertion ended the test early, and before the temporary folder is
    // destroyed. The WindowMemory test relies on the switch being off again.
    void TearDown() override { disable_window_memory(); }

    QString settings_file() const { return dir.file("config/Kestrova.conf"); }
    SalesDialog* open(QWidget* parent) {
        SalesDialog* w = open_sales_dialog(parent, profile, store);
        settle();
        return w;
    }
    // Closes the window the way the owner does (it deletes itself).
    void close(SalesDialog* w) {
        // Becomes null when the window is destroyed, which the raw pointer cannot show.
        QPointer<SalesDialog> guard(w);
        w->close();
        settle();
        ASSERT_TRUE(guard.isNull());
    }

    ScriptedInteraction scripted;
    ScopedInteraction guard{scripted};
    TempDir dir;
    ProfileStore store;
    AppProfile profile;
    // Declared last and so destroyed first, while the store and profile handed to its dialogs
    // still exist.
    QWidget dashboard;
};

TEST_F(SalesGeometry, FirstOpenUsesTheDesignedSize) {
    SalesDialog* w = open(&dashboard);
    EXPECT_EQ(w->size(), QSize(880, 650));
    close(w);
}

TEST_F(SalesGeometry, SizeAndPlaceComeBackAfterClosing) {
    SalesDialog* w = open(&dashboard);
    w->setGeometry(QRect(QPoint(40, 30), QSize(1000, 700)));
    settle();
    // The position is read back and not assumed, since the platform may place the window elsewhere
    // than asked.
    const QRect left = w->geometry();
    close(w);

    SalesDialog* again = open(&dashboard);
    EXPECT_EQ(again->size(), QSize(1000, 700));
    EXPECT_EQ(again->geometry().topLeft(), left.topLeft());
    close(again);

    // A new run of the program reads the same settings file.
    QSettings settings(settings_file(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value(QStringLiteral("windows/sales_intelligence/geometry")).toByteArray().isEmpty());
}

// Here the window is destroyed along with its parent and close() is not called on it, so the size
// must be remembered on that path too. After the reset w must not be used.
TEST_F(SalesGeometry, RememberedWhenTheDashboardGoesAwayWithTheWindowOpen) {
    auto parent = std::make_unique<QWidget>();
    SalesDialog* w = open(parent.get());
    w->resize(990, 720);
    settle();
    parent.reset();  // the main window closing or the dashboard being replaced

    SalesDialog* again = open(&dashboard);
    EXPECT_EQ(again->size(), QSize(990, 720));
    close(again);
}

TEST_F(SalesGeometry, NeverSmallerThanTheMinimumAndNeverOffScreen) {
    {
        // The inner block ends the QSettings object, which writes the value to the file before the
        // window is opened.
        QSettings settings(settings_file(), QSettings::IniFormat);
        QWidget probe;
        probe.setGeometry(QRect(QPoint(50000, 50000), QSize(200, 100)));
        settings.setValue(QStringLiteral("windows/sales_intelligence/geometry"), probe.saveGeometry());
    }
    SalesDialog* w = open(&dashboard);
    EXPECT_GE(w->width(), 760);
    EXPECT_GE(w->height(), 560);
    const QRect screen = w->screen()->availableGeometry();
    // Asks only that some part of the window is on the screen, not that all of it fits.
    EXPECT_TRUE(screen.intersects(w->frameGeometry())) << w->frameGeometry().x() << "," << w->frameGeometry().y();
    close(w);
}

TEST_F(SalesGeometry, UnreadableSettingsFallBackToTheDesignedSize) {
    // In an INI file the backslash separates groups, so this is the key
    // windows/sales_intelligence/geometry holding bytes that are no saved geometry.
    dir.write(QStringLiteral("config/Kestrova.conf"), "[windows]\nsales_intelligence\\geometry=@ByteArray(garbage)\n");
    SalesDialog* w = open(&dashboard);
    EXPECT_EQ(w->size(), QSize(880, 650));
    close(w);
}

TEST_F(SalesGeometry, NothingIsWrittenBesideTheProfile) {
    const QDir data(store.root());
    const QStringList before = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray profile_bytes = TempDir::read(store.profile_path());
    SalesDialog* w = open(&dashboard);
    w->resize(900, 700);
    close(w);
    EXPECT_EQ(data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(TempDir::read(store.profile_path()), profile_bytes);
    // Shows that the geometry really was saved, without which the two unchanged results above
    // would prove little.
    EXPECT_TRUE(QFileInfo::exists(settings_file()));
}

// Uses no fixture, because SalesGeometry would switch the memory on. With it off, saving and then
// restoring under one key must find nothing.
TEST(WindowMemory, OffByDefaultSoTestsAndScreenshotsSeeTheDesignedSize) {
    ASSERT_FALSE(window_memory_enabled());
    QWidget w;
    w.resize(300, 200);
    save_window_geometry(&w, QStringLiteral("probe"));
    EXPECT_FALSE(restore_window_geometry(&w, QStringLiteral("probe")));
    EXPECT_EQ(w.size(), QSize(300, 200));
}

}  // namespace
