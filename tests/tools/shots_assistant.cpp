// The Tutorial Center and the assistant panel with a short conversation.

#include "screenshot_registry.h"

#include "core/dashboard/theme.h"
#include "core/profile/store.h"
#include "gui/assistant/assistant_panel.h"
#include "gui/assistant/tutorial_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace kestrova;

// Shoots one dialog twice: save() leaves it shown, so the second picture is the same window after
// select_title() was called.
void tutorial_center() {
    gui::TutorialDialog dialog;
    shots::save(dialog, QStringLiteral("tutorial_center"));
    dialog.select_title(QStringLiteral("Price Sync"));
    shots::save(dialog, QStringLiteral("tutorial_center_price_sync"));
}

// A scripted conversation: one local look-up and one cloud-style answer, no network.
void assistant_panel_for(const QString& theme, const QString& name) {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    AppProfile profile;
    profile.appearance.theme = theme;
    InventoryItem mug;
    // The first question below names this key, so the look-up has a row to find.
    mug.identity_key = QStringLiteral("MUG-12345");
    mug.product_name = QStringLiteral("Blue Ceramic Mug");
    mug.price = QStringLiteral("12.50");
    mug.quantity = QStringLiteral("8");
    profile.inventory.push_back(mug);
    gui::AssistantState state;
    QString status;

    QWidget page;
    page.resize(520, 330);
    const ThemeColors& colors = theme_colors(&profile.appearance);
    gui::set_background(&page, colors.panel);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 14, 16, 14);
    // Asks answer_dashboard_user() first and keeps its reply only when the source is
    // exact_inventory_lookup. With another source, the fixed text goes out under the source openai
    // with the intent of the local reply, so its wording in the picture does not vary between
    // runs.
    auto answerer = [](const QString& text, const AppProfile& p, const ChatHistory& earlier) {
        AssistantReply local = answer_dashboard_user(text, &p, &earlier, false);
        if (local.source == QLatin1String("exact_inventory_lookup")) return local;
        return AssistantReply{QStringLiteral("Start with Run Setup Check, then run a safe connector test before "
                                             "any live push."),
                              QStringLiteral("openai"), local.intent};
    };
    // The status callback writes to a local variable by reference. That variable is declared
    // before page, so it outlives the panel, which page owns once the layout has taken it.
    auto* panel = gui::render_assistant(&page, state, profile, store, [&](const QString& s) { status = s; }, answerer);
    layout->addWidget(panel);
    layout->addStretch(1);
    page.show();
    panel->entry()->setText(QStringLiteral("Do we have MUG-12345?"));
    panel->send_assistant_message();
    panel->entry()->setText(QStringLiteral("What should I do next?"));
    panel->send_assistant_message();
    // This question is typed but not sent, so the picture has text waiting in the entry besides
    // the two questions already sent.
    panel->entry()->setText(QStringLiteral("How do I connect my website?"));
    shots::save(page, name);
}

void assistant_panel() {
    assistant_panel_for(QStringLiteral("kestrova_classic"), QStringLiteral("assistant_panel"));
    assistant_panel_for(QStringLiteral("dark_cyan"), QStringLiteral("assistant_panel_dark_cyan"));
}

// The full dashboard with a short conversation in its assistant panel.
void dashboard_conversation() {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    AppProfile profile;
    profile.business.business_name = QStringLiteral("Corner Shop");
    profile.setup.completed = true;
    // The rows share one price and leave the quantity unset. Only MUG-12345 is asked about, so the
    // look-up has to pick between two rows.
    for (const auto& [key, name] : {std::pair{"MUG-12345", "Blue Ceramic Mug"}, std::pair{"TEA-00042", "Green Tea Tin"}}) {
        InventoryItem item;
        item.identity_key = QString::fromLatin1(key);
        item.product_name = QString::fromLatin1(name);
        item.price = QStringLiteral("12.50");
        profile.inventory.push_back(item);
    }
    gui::Dashboard::Services services;
    // Follows the same rule as the answerer in assistant_panel_for(). It must be set before the
    // dashboard is built, because services is handed to the constructor.
    services.assistant = [](const QString& text, const AppProfile& p, const ChatHistory& earlier) {
        AssistantReply local = answer_dashboard_user(text, &p, &earlier, false);
        if (local.source == QLatin1String("exact_inventory_lookup")) return local;
        return AssistantReply{QStringLiteral("Run Setup Check first, then a safe connector test before any live "
                                             "push."),
                              QStringLiteral("openai"), local.intent};
    };
    QWidget window;
    window.resize(1040, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* dashboard = new gui::Dashboard(&window, profile, store, [](AppProfile&) {}, services);
    layout->addWidget(dashboard);
    dashboard->go_full();
    window.show();
    for (const char* question : {"Do we have MUG-12345?", "What should I do next?"}) {
        // The panel is fetched again for each use, so no pointer to it is held across a send.
        dashboard->assistant_panel()->entry()->setText(QString::fromLatin1(question));
        dashboard->assistant_panel()->send_assistant_message();
    }
    shots::save(window, QStringLiteral("dashboard_full_conversation"));
}

}  // namespace

// The filter is matched against these names, not against the PNG names. The filter assistant_panel
// renders both themes, while assistant_panel_dark_cyan matches nothing here, since no registered
// name contains it.
KESTROVA_SCREENSHOT("dashboard_full_conversation", dashboard_conversation);
KESTROVA_SCREENSHOT("tutorial_center", tutorial_center);
KESTROVA_SCREENSHOT("assistant_panel", assistant_panel);
