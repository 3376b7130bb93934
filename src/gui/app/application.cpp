#include "gui/app/application.h"

#include "core/io/error.h"
#include "core/profile/store.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

namespace kestrova::gui {

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    ProfileStore store;
    AppProfile profile;
    try {
        profile = store.load();
        store.save(profile);
    } catch (const Error& e) {
        interaction().error(nullptr, QStringLiteral("Profile could not be opened"),
                            QStringLiteral("Kestrova could not read your profile. It was left as it is.\n\n") + e.message());
        return 1;
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrova"));
    auto* central = new QWidget(&window);
    set_background(central, QString::fromLatin1(BG));
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(make_label(central, QStringLiteral("Kestrova"), 16, true, QString::fromLatin1(TEXT)));
    window.setCentralWidget(central);
    window.resize(980, 720);
    window.show();
    return app.exec();
}

}  // namespace kestrova::gui
