#include "SettingsView.h"

#include "GeneralTabView.h"
#include "Platform.h"
#include "SettingsKeys.h"
#include "ShortcutsView.h"
#include "SymbolIcons.h"
#include "UserDefaults.h"
#include "WindowFit.h"

#include <QScrollArea>
#include <QEvent>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 20;
}

SettingsView::SettingsView(Platform& platform, AccountSession& session, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_tabs = new QTabWidget(this);
    // Unnamed: the window is "Settings" already. Unnamed, the bar would read as its current tab,
    // right beside that tab.
    m_tabs->tabBar()->setAccessibleName(tr("Settings pages"));
    layout->addWidget(m_tabs);

    // The window opens tall enough for the whole General tab; on a screen too small for it the tab
    // scrolls rather than squeezing its texts.
    m_general = new GeneralTabView(platform, session, defaults);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(m_general);
    m_tabs->addTab(scroll, SymbolIcons::icon(QStringLiteral("gear"), palette().color(QPalette::WindowText)),
        tr("General"));
    m_general->installEventFilter(this);

    m_keys = new ShortcutsView(*platform.shortcuts, defaults);
    m_keys->isTranscriptionShortcutEnabled = defaults.boolValue(SettingsKeys::isTranscriptionShortcutEnabled, false);
    m_tabs->addTab(m_keys, SymbolIcons::icon(QStringLiteral("speaker.wave.2"), palette().color(QPalette::WindowText)),
        tr("Keys"));

    // 480 x 400 of content inside the margins; taller once shown if the General tab needs it.
    resize(480 + 2 * kMargin, 400 + 2 * kMargin);
}

void SettingsView::setShell(ShellActions* shell) { m_keys->setShell(shell); }

void SettingsView::showTab(Tab tab) { m_tabs->setCurrentIndex(static_cast<int>(tab)); }

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    growToGeneralTab();
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // The account box changes with the session after the window opened (signed in, e-mail).
    if (watched == m_general && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &SettingsView::growToGeneralTab);
    return QWidget::eventFilter(watched, event);
}

// The window grows to show the whole General tab, in both directions (a long recorded shortcut, a
// large font), as far as the screen allows (then it scrolls down).
void SettingsView::growToGeneralTab()
{
    auto* page = qobject_cast<QScrollArea*>(m_tabs->widget(int(Tab::General)));
    if (!page || !isVisible())
        return;
    const int shownWidth = page->viewport()->width();
    const int pageWidth = qMax(shownWidth, m_general->minimumSizeHint().width());
    const int needed = m_general->hasHeightForWidth() ? m_general->heightForWidth(pageWidth)
                                                      : m_general->sizeHint().height();
    const int missingWidth = pageWidth - shownWidth;
    const int missingHeight = needed - page->viewport()->height();
    if (missingWidth <= 0 && missingHeight <= 0)
        return;
    resize(width() + qMax(0, missingWidth), height() + qMax(0, missingHeight));
    WindowFit::fitNow(this);
}
