// The running program and its installed files must agree: the version in the window title
// is the package's, the desktop file name is the installed entry's, and the compiled-in icon
// has every size that is installed into the icon theme.
#include "gui/app/application.h"
#include "gui/kit/app_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kestrova::gui {
namespace {

QList<int> installed_sizes() {
    QList<int> sizes;
    for (const QString& s : QString::fromLatin1(KESTROVA_ICON_SIZES).split(QLatin1Char(','))) sizes.append(s.toInt());
    return sizes;
}

TEST(DesktopIdentity, WindowTitleNamesThePackageVersion) {
    EXPECT_TRUE(QString::fromLatin1(APP_TITLE).endsWith(QStringLiteral(", V") + QString::fromLatin1(KESTROVA_RELEASE_VERSION)))
        << APP_TITLE << " vs " << KESTROVA_RELEASE_VERSION;
    EXPECT_STREQ(DESKTOP_FILE_NAME, KESTROVA_APP_ID);
}

TEST(DesktopIdentity, IconHasEveryInstalledSizeFromTheResources) {
    const QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> available = icon.availableSizes();
    const QList<int> sizes = installed_sizes();
    ASSERT_GE(sizes.size(), 6);
    for (const int size : sizes) {
        EXPECT_TRUE(available.contains(QSize(size, size))) << size;
        const QImage image = QImage(QStringLiteral(":/kestrova/icons/kestrova_%1.png").arg(size));
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.size(), QSize(size, size));
        // Drawn on a rounded tile: the corners are transparent, the middle is opaque.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}

TEST(DesktopIdentity, EveryWindowCarriesTheIconOnceInstalled) {
    install_app_icon();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(KESTROVA_APP_ID));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QMainWindow main;
    QDialog dialog(&main);
    QWidget loose;
    for (QWidget* w : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&dialog), &loose}) {
        const QImage shown = w->windowIcon().pixmap(32, 32).toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown, app_icon().pixmap(32, 32).toImage());
    }
}

}  // namespace
}  // namespace kestrova::gui
