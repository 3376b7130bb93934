/*
 * Collects named render functions while static objects are set up, then runs them from main to
 * write PNG files into the folder given on the command line. Registration objects in other files
 * append to one shared list before main starts. main stores the output folder first, because
 * save() builds its paths from it, then calls the entries whose name contains the optional filter.
 */
#include "screenshot_registry.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <vector>

namespace kestrova::shots {

namespace {
struct Entry {
    QString name;
    Shot shot;
};
// A function-local static is built on first use, so a registration from another file can run first
// and still find the list ready.
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}
QString& out_dir() {
    static QString dir;
    return dir;
}
}  // namespace

Registration::Registration(const char* name, Shot shot) { entries().push_back({QString::fromUtf8(name), std::move(shot)}); }

void save(QWidget& widget, const QString& name) {
    widget.show();
    widget.activateWindow();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    const QString path = QDir(out_dir()).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else std::printf("%s\n", qPrintable(path));
}

}  // namespace kestrova::shots

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kestrova_screenshots OUTDIR [FILTER]\n");
        return 2;
    }
    kestrova::shots::out_dir() = args[1];
    QDir().mkpath(args[1]);
    const QString filter = args.value(2);
    for (const auto& e : kestrova::shots::entries())
        if (filter.isEmpty() || e.name.contains(filter)) e.shot();
    return 0;
}
