#include "PromptPickerController.h"

#include "SuggestionView.h"
#include "TextFixController.h"
#include "Timings.h"
#include "WindowContextSource.h"
#include "FloatingPanel.h"
#include "Logging.h"

#include <QGuiApplication>
#include <QLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>


PromptPickerController::PromptPickerController(TextFixController& fix, Paster& paster, WindowContextSource& context,
    Options options, QObject* parent)
    : QObject(parent)
    , m_fix(fix)
    , m_paster(paster)
    , m_context(context)
    , m_options(std::move(options))
{
    if (!m_options.screenGeometry)
        m_options.screenGeometry = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->geometry() : QRect(0, 0, 1280, 800);
        };
    // A picking-mode fix is done with its picker once its answer went back.
    connect(&m_fix, &TextFixController::applied, this, &PromptPickerController::closePanel);
}

PromptPickerController::~PromptPickerController() { delete m_panel; }

QRect PromptPickerController::panelGeometry(const QRect& screen, bool isReplyMode)
{
    const int w = isReplyMode ? 400 : 280;
    const int h = isReplyMode ? 400 : 230;
    const int x = screen.x() + int((screen.width() - (w + 20)) * 0.5);
    // A tenth of the free height above the panel (the original measures 0.9 of it from the bottom).
    const int y = screen.y() + int((screen.height() - h) * 0.1);
    return QRect(x, y, w, h);
}

bool PromptPickerController::pickerStays()
{
    if (!m_panel)
        return false;
    // A click elsewhere comes apart from the key and may still be unread while the window manager
    // has not moved the focus yet.
    m_panel->catchUpOnPresses();
    return !m_panel->isGoingAway();
}

bool PromptPickerController::startOpening()
{
    if (m_panel && !pickerStays()) {
        // The user left the picker for another window and asks again: a fresh picker on what
        // they have there, never the old one brought back to take their keys.
        qCInfo(lcPrompts) << "The user left the picker; a new one opens";
        m_panel->close();
    }
    if (m_panel) {
        qCInfo(lcPrompts) << "Window exists - bringing to front";
        m_panel->orderFrontAndMakeKey();
        return false;
    }
    if (m_capturing)
        return false;
    m_capturing = true;
    return true;
}

void PromptPickerController::openOnSelection(const CapturedSelection& selection)
{
    m_capturing = false;
    if (selection.abandoned)
        return; // cancelled by the user, or the window was left before the copy (told)
    const QString text = selection.text.value_or(QString());
    openWithText(text, text.trimmed().isEmpty(), selection.window, selection.truncated, selection.since);
}

FloatingPanel* PromptPickerController::openWithText(const QString& selectedText, bool isReplyMode,
    const WindowInfo& source, bool truncated, quint64 since)
{
    if (m_panel) {
        m_panel->orderFrontAndMakeKey();
        return m_panel;
    }
    const int opening = ++m_opening;
    m_fix.setCollectedContext(QString()); // never the context of an earlier window

    auto* panel = new FloatingPanel(panelGeometry(m_options.screenGeometry(), isReplyMode), m_options.windows);
    panel->setReplyMode(isReplyMode);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // What a screen reader (and a window list) calls the panel.
    const QString name = isReplyMode ? QStringLiteral("Reply") : QStringLiteral("Prompt picker");
    panel->setWindowTitle(name);
    panel->setAccessibleName(name);
    qCInfo(lcPrompts) << "isReplyMode:" << (isReplyMode ? "true" : "false");
    qCInfo(lcPrompts).noquote() << "Connected to app:"
                                << (source.appName.isEmpty() ? QStringLiteral("Unknown") : source.appName);

    QPointer<FloatingPanel> guard(panel);
    SuggestionView::Options options;
    options.paster = &m_paster;
    options.analytics = m_options.analytics;
    options.makeEditor = m_options.makeEditor;
    options.sourceAppName = source.appName;
    options.defaults = m_options.defaults;
    options.windows = m_options.windows;
    auto* view = new SuggestionView(QString(), selectedText, isReplyMode, this, options, panel);
    m_openings.insert(view, {source, truncated, since});
    connect(view, &QObject::destroyed, this, [this, view] { m_openings.remove(view); });
    connect(view, &SuggestionView::takingKeys, this, [this, guard] {
        if (guard)
            emit takingKeys(guard);
    });
    panel->setContentView(view);
    panel->setShapeProvider([view](qreal scale) { return view->shape(scale); });
    if (isReplyMode) // the panel follows the view's height as the reply arrives
        panel->layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_panel = panel;
    connect(panel, &FloatingPanel::closed, this, [this, guard] {
        if (m_panel == guard)
            m_panel = nullptr;
        emit panelClosed();
    });
    emit panelOpened(panel);
    QTimer::singleShot(0, panel, [panel] { panel->orderFrontAndMakeKey(); });

    if (isReplyMode) {
        collectContext(source, opening);
        QTimer::singleShot(Timings::current().contextRecollectMs, this,
            [this, source, opening] { collectContext(source, opening); });
    }
    return panel;
}

void PromptPickerController::triggerFix(const SuggestionView& view, const QString& text, const QString& instruction,
    bool isReplyMode, TextFixController::Completion completion, TextFixController::Failure failure)
{
    const Opening opening = m_openings.value(&view);
    if (opening.truncated && !isReplyMode) {
        m_fix.refuseCutSelection(failure);
        return;
    }
    m_fix.triggerFix(text, FixMode::fixSpelling, instruction, isReplyMode, std::move(completion), std::move(failure),
        isReplyMode ? WindowInfo() : opening.source, opening.since);
}

// Only the view's own panel: a newer picker is never closed by an older one's controls.
void PromptPickerController::closePanelOf(const SuggestionView& view)
{
    if (auto* panel = qobject_cast<FloatingPanel*>(view.window()))
        panel->close();
}

void PromptPickerController::collectContext(const WindowInfo& source, int opening)
{
    QPointer<PromptPickerController> self(this);
    m_context.collectMessages(source, [self, opening](const std::optional<WindowContextSource::Records>& records) {
        // A walk that ends after the picker was opened again belongs to the earlier window.
        if (!self || !records || opening != self->m_opening)
            return;
        qCInfo(lcPrompts) << "Collected" << records->size() << "messages";
        const QString context = WindowContextSource::collectedContext(*records);
        // A re-read that reached less of the window (an application slow to answer, a walk cut at
        // its deadline) never replaces a fuller read of the same opening.
        if (context.size() < self->m_fix.collectedContext().size()) {
            qCInfo(lcPrompts) << "kept the earlier context: the new read has" << context.size() << "characters, it"
                              << self->m_fix.collectedContext().size();
            return;
        }
        self->m_fix.setCollectedContext(context);
    });
}

void PromptPickerController::closePanel()
{
    if (m_panel)
        m_panel->close();
}
