#pragma once

// A dashboard on a temporary data folder with a scripted interaction.

#include "core/profile/store.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/interaction.h"
#include "support/broken_saves.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::test {

class DashboardTest : public ::testing::Test {
protected:
    DashboardTest() : store(dir.path()), guard(scripted) {
        profile.setup.completed = true;
        profile.sales_report.enabled = false;
    }

    gui::Dashboard& make(gui::Dashboard::Services services = {}) {
        dashboard = std::make_unique<gui::Dashboard>(nullptr, profile, store,
                                                     [this](AppProfile&) { ++reopened; }, std::move(services));
        dashboard->resize(1040, 720);
        return *dashboard;
    }

    // The profile file as stored now (a default profile when there is none).
    AppProfile stored() const { return store.load(); }
    bool saved() const { return QFileInfo::exists(store.profile_path()); }

    void click(const QString& text) {
        QPushButton* b = dashboard->button(text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        b->click();
    }

    // Makes every later save fail (until the end of the test).
    void break_saves() { broken_saves.arm(); }

    // Handlers for a dialog of type D.
    template <typename D, typename F>
    void on_dialog(F f) {
        scripted.dialog_handlers.push_back([f](QDialog& d) {
            D* typed = dynamic_cast<D*>(&d);
            EXPECT_NE(typed, nullptr) << "unexpected dialog " << d.windowTitle().toStdString();
            if (typed) f(*typed);
            return d.result();
        });
    }

    TempDir dir;
    ProfileStore store;
    AppProfile profile;
    gui::ScriptedInteraction scripted;
    gui::ScopedInteraction guard;
    std::unique_ptr<gui::Dashboard> dashboard;
    int reopened = 0;
    BrokenSaves broken_saves;
};

}  // namespace kestrova::test
