#include "PromptPickerController.h"

#include "SuggestionView.h"
#include "TextFixController.h"
#include "Timings.h"
#include "FloatingPanel.h"
#include "Logging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>


PromptPickerController::PromptPickerController(TextFixController& fix, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_fix(fix)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.screenGeometry)
        m_hooks.screenGeometry = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->geometry() : QRect(0, 0, 1280, 800);
        };
    if (!m_hooks.setClipboardText)
        m_hooks.setClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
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

void PromptPickerController::openPromptPicker()
{
    if (m_panel) {
        qCInfo(lcPrompts) << "Window exists - bringing to front";
        m_panel->orderFrontAndMakeKey();
        return;
    }
    if (m_capturing || !m_hooks.captureSelection)
        return;
    m_capturing = true;
    QPointer<PromptPickerController> self(this);
    m_hooks.captureSelection([self](std::optional<QString> captured) {
        if (!self)
            return;
        self->m_capturing = false;
        const QString text = captured.value_or(QString());
        const bool replyMode = text.trimmed().isEmpty();
        const SourceWindow source = self->m_hooks.recordSourceWindow ? self->m_hooks.recordSourceWindow() : SourceWindow();
        self->openWithText(text, replyMode, source);
    });
}

FloatingPanel* PromptPickerController::openWithText(const QString& selectedText, bool isReplyMode, const SourceWindow& source)
{
    if (m_panel) {
        m_panel->orderFrontAndMakeKey();
        return m_panel;
    }
    const int opening = ++m_opening;
    m_fix.setCollectedContext(QString()); // never the context of an earlier window

    auto* panel = new FloatingPanel(panelGeometry(m_hooks.screenGeometry(), isReplyMode));
    panel->setReplyMode(isReplyMode);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    qCInfo(lcPrompts) << "isReplyMode:" << (isReplyMode ? "true" : "false");
    qCInfo(lcPrompts).noquote() << "Connected to app:" << (source.appName.isEmpty() ? QStringLiteral("Unknown") : source.appName);

    QPointer<FloatingPanel> guard(panel);
    SuggestionView::Hooks hooks;
    hooks.triggerFix = [this, source](const QString& text, const QString& instruction, bool replyMode,
                           TextFixController::Completion completion, TextFixController::Failure failure) {
        m_fix.triggerFix(text, FixMode::fixSpelling, instruction, replyMode, std::move(completion), std::move(failure),
            replyMode ? std::nullopt : source.pasteTarget);
    };
    hooks.activateSource = source.activate;
    // Only this panel: a newer picker is never closed by an older one's controls.
    hooks.closePanel = [guard] {
        if (guard)
            guard->close();
    };
    hooks.setClipboardText = m_hooks.setClipboardText;
    hooks.capture = m_hooks.capture;
    hooks.makeEditor = m_hooks.makeEditor;
    hooks.sourceAppName = source.appName;
    hooks.defaults = m_hooks.defaults;
    auto* view = new SuggestionView(QString(), selectedText, isReplyMode, hooks, panel);
    panel->setContentView(view);
    panel->setShapeProvider([view] { return view->shape(); });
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

    if (isReplyMode && m_hooks.collectContext) {
        collectContext(opening);
        QTimer::singleShot(Timings::current().contextRecollectMs, this, [this, opening] { collectContext(opening); });
    }
    return panel;
}

void PromptPickerController::collectContext(int opening)
{
    QPointer<PromptPickerController> self(this);
    m_hooks.collectContext([self, opening](std::optional<QStringList> texts) {
        // A walk that ends after the picker was opened again belongs to the earlier window.
        if (!self || !texts || opening != self->m_opening)
            return;
        qCInfo(lcPrompts) << "Collected" << texts->size() << "messages";
        self->m_fix.setCollectedContext(joinContext(*texts));
    });
}

void PromptPickerController::closePanel()
{
    if (m_panel)
        m_panel->close();
}
