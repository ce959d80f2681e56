#include "SettingsView.h"

#include "GeneralTabView.h"
#include "Platform.h"
#include "SettingsKeys.h"
#include "ShortcutsView.h"
#include "SymbolIcons.h"
#include "UserDefaults.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(Platform& platform, SupabaseManager& session, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_tabs = new QTabWidget(this);
    m_tabs->setAccessibleName(tr("Settings"));
    layout->addWidget(m_tabs);

    // The General tab is taller than the window: it scrolls rather than squeezing its texts.
    m_general = new GeneralTabView(platform, session, defaults);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(m_general);
    m_tabs->addTab(scroll, SymbolIcons::icon(QStringLiteral("gear"), palette().color(QPalette::WindowText)),
        tr("General"));

    m_keys = new ShortcutsView(*platform.shortcuts, defaults);
    m_keys->isTranscriptionShortcutEnabled = defaults.boolValue(SettingsKeys::isTranscriptionShortcutEnabled, false);
    m_tabs->addTab(m_keys, SymbolIcons::icon(QStringLiteral("speaker.wave.2"), palette().color(QPalette::WindowText)),
        tr("Keys"));

    // 480 x 400 of content inside the 20 px margins.
    resize(520, 440);
}

void SettingsView::setMenuRebuild(std::function<void()> rebuild) { m_keys->setMenuRebuild(std::move(rebuild)); }

void SettingsView::showTab(Tab tab) { m_tabs->setCurrentIndex(static_cast<int>(tab)); }
