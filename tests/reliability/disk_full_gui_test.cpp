// The desktop program on a full disk: a change whose save fails is shown in an error box,
// stays in memory, leaves profile.json as it was, and once there is room again the next
// change saves. Room runs out through a file-size limit, which makes the kernel cut the
// write short as a full disk does (the tmpfs case is in disk_full_test.cpp).

#include "core/profile/store.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/interaction.h"
#include "reliability/generations.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace kestrova;
using namespace kestrova::gui;
using namespace kestrova::test;

namespace {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// Answers the next appearance dialog by choosing option `index` of its first menu.
void choose_theme(ScriptedInteraction& scripted, int index) {
    scripted.dialog_handlers.push_back([index](QDialog& d) {
        auto* dialog = dynamic_cast<AppearanceDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            dialog->menu(0)->setCurrentIndex(index);
            dialog->save();
        }
        return d.result();
    });
}

}  // namespace

TEST(FullDiskDesktop, FailedSaveIsShownAndTheProgramKeepsWorking) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile profile = generation_profile(399);  // over a megabyte on disk
    profile.setup.completed = true;
    profile.sales_report.enabled = false;
    store.save(profile);
    const QByteArray before = TempDir::read(store.profile_path());

    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    Dashboard dashboard(nullptr, profile, store, [](AppProfile&) {});
    const QString old_theme = profile.appearance.theme;
    {
        FileSizeLimit limit(rlim_t(before.size() / 2));
        choose_theme(scripted, 1);
        dashboard.edit_appearance();
    }
    const auto errors = scripted.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].title.endsWith(QStringLiteral("profile not saved"))) << errors[0].title.toStdString();
    EXPECT_FALSE(errors[0].text.trimmed().isEmpty());
    const QString new_theme = profile.appearance.theme;
    EXPECT_NE(new_theme, old_theme);  // the change is kept in memory
    EXPECT_EQ(TempDir::read(store.profile_path()), before);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("profile.tmp"))));

    // Room again: the next change saves, with no further error box.
    choose_theme(scripted, 2);
    dashboard.edit_appearance();
    EXPECT_EQ(scripted.of_kind(QStringLiteral("error")).size(), 1u);
    EXPECT_EQ(store.load().appearance.theme, profile.appearance.theme);
    EXPECT_NE(TempDir::read(store.profile_path()), before);
}
