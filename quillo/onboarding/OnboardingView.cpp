/*
 * Runs the onboarding window, which owns the nine pages, sets them side by side at offsets from
 * the current step and animates a slide between their old and new positions. moveTo records where
 * each page sits, switches and stores the current step, swaps the active page and starts the
 * slide. Each animation value lays out the pages again, and finishSlide then hides all but the
 * current page. While the window is shown, an application-wide event filter turns unmodified Left
 * and Right presses into step moves. The frameless window starts a system move once a left-button
 * drag passes the drag distance.
 */
#include "OnboardingView.h"

#include "BackButton.h"
#include "DarkWindowFrame.h"
#include "Logging.h"
#include "ShellActions.h"
#include "OnboardingButton.h"
#include "Platform.h"
#include "RoundedWindowMask.h"
#include "SettingsKeys.h"
#include "UserDefaults.h"
#include "FocusRings.h"
#include "ViewKit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextEdit>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>

namespace {

// A widget the user types into: the arrow keys belong to its caret.
bool isTextInput(const QWidget* widget)
{
    // With no focused widget at all, the arrows still move pages.
    if (!widget)
        return false;
    // WA_InputMethodEnabled catches text widgets that are none of the listed classes.
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || widget->testAttribute(Qt::WA_InputMethodEnabled);
}

// Where the keyboard lands on a page that slides in: its own choice (focus proxy), else its first
// field, else its first enabled large button, else its first control.
QWidget* entryControl(OnboardingStepView* page)
{
    // The page itself is returned, because setFocus on a widget with a focus proxy passes the
    // focus on to the proxy.
    if (page->focusProxy())
        return page;
    QWidget* firstControl = nullptr;
    QWidget* firstButton = nullptr;
    // Walks the focus chain from the page until it wraps back to the page or leaves the page's
    // descendants.
    for (QWidget* widget = page->nextInFocusChain(); widget && widget != page; widget = widget->nextInFocusChain()) {
        if (!page->isAncestorOf(widget))
            break;
        // Skips widgets that cannot take Tab focus, are hidden within the page or are disabled.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(page) || !widget->isEnabled())
            continue;
        // A line edit wins at once, wherever it sits in the chain; buttons and other controls only
        // keep the first one found.
        if (qobject_cast<QLineEdit*>(widget))
            return widget;
        if (!firstButton && qobject_cast<OnboardingButton*>(widget))
            firstButton = widget;
        if (!firstControl)
            firstControl = widget;
    }
    return firstButton ? firstButton : firstControl;
}

// The keyboard goes to the page's entry control; a page whose main action is a key held (the
// final practice before its first dictation) takes it itself, so that Return never lands on Back.
void focusEntry(OnboardingStepView* page)
{
    if (QWidget* entry = entryControl(page))
        entry->setFocus(Qt::OtherFocusReason);
    else
        page->setFocus(Qt::OtherFocusReason);
}

class CloseButton : public QToolButton {
public:
    explicit CloseButton(QWidget* parent)
        : QToolButton(parent)
    {
        setObjectName(QStringLiteral("onboardingClose"));
        setAccessibleName(tr("Close"));
        setToolTip(tr("Close"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        FocusRings::paintsOwnRing(this);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting by 2 px on each side leaves a 24 px disc inside the 28 px button.
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(Qt::NoPen);
        // Hovering raises the fill's alpha from 20 to 46.
        painter.setBrush(QColor(255, 255, 255, underMouse() ? 46 : 20));
        painter.drawEllipse(circle);
        painter.setPen(QPen(QColor(255, 255, 255, 170), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = circle.center();
        // The cross is two diagonals reaching 4.5 px from the centre in each direction.
        const qreal r = 4.5;
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        if (hasFocus())
            ViewKit::paintFocusRing(painter, QRectF(rect()), width() / 2.0);
    }
};

} // namespace

OnboardingView::OnboardingView(OnboardingServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_services(std::move(services))
    , m_current(startingStep(m_services.defaults))
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("onboardingWindow"));
    setWindowTitle(tr("Welcome to Quillo"));
    setAccessibleName(tr("Welcome to Quillo"));
    setAttribute(Qt::WA_TranslucentBackground);
    RoundedWindowMask::install(this, ViewKit::windowCornerRadius, m_services.platform.windows.get());
    setPalette(DarkWindowFrame::darkPalette());
    setFixedSize(ViewKit::onboardingWindowSize, ViewKit::onboardingWindowSize);

    // The rest of the class indexes m_pages by int(step), so it needs exactly one page per step.
    m_pages = createOnboardingSteps(m_services);
    Q_ASSERT(m_pages.size() == onboardingStepCount);
    for (OnboardingStepView* page : std::as_const(m_pages)) {
        page->setParent(this);
        // Each page's next and previous run through the window, so the step bookkeeping stays in
        // one place.
        page->setNavigation([this] { moveToNextStep(); }, [this] { moveToPreviousStep(); });
    }

    // Above the pages, so a page sliding past never covers them.
    m_back = new BackButton(this);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->move(0, 0);
    connect(m_back, &QAbstractButton::clicked, this, &OnboardingView::moveToPreviousStep);
    auto* close = new CloseButton(this);
    // The close button sits 10 px in from the top-right corner.
    close->move(width() - close->width() - 10, 10);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);
    m_closeButton = close;

    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic); // close to the original's well-damped spring
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    // Each tick lays out all pages again at the eased progress, which runs from 0 to 1.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { layoutPages(v.toReal()); });
    connect(m_slide, &QVariantAnimation::finished, this, &OnboardingView::finishSlide);

    qCInfo(lcOnboarding) << "Onboarding opens at step" << int(m_current);
    // With m_slideFrom empty, the layout at 1.0 puts each page straight at its target, and
    // finishSlide hides all but the current one and sets Back.
    layoutPages(1.0);
    finishSlide();
    // Only the starting page is activated; the others keep m_active false until moveTo reaches
    // them.
    m_pages[int(m_current)]->setActive(true);
}

// removeKeyMonitor does nothing when the filter is already gone, so calling it after a close is
// harmless.
OnboardingView::~OnboardingView() { removeKeyMonitor(); }

OnboardingStep OnboardingView::startingStep(const UserDefaults& defaults)
{
    // A missing value reads as 0, and a stored -1 or 12 is also replaced by 0, the welcome step.
    const qlonglong stored = defaults.intValue(SettingsKeys::lastOnboardingStep).value_or(0);
    const int raw = stored < 0 || stored >= onboardingStepCount ? 0 : int(stored);
    return onboardingStepFromRaw(raw).value_or(OnboardingStep::step1);
}

int OnboardingView::stepOffset(OnboardingStep step) const
{
    // Always whole window widths, not the step area's.
    if (int(step) > int(m_current))
        return offscreenOffset;
    if (int(step) < int(m_current))
        return -offscreenOffset;
    return 0;
}

void OnboardingView::moveToNextStep()
{
    // There is no step after the language picker, so moving on from it completes onboarding
    // instead.
    if (m_current == OnboardingStep::languagePicker) {
        completeOnboarding();
        return;
    }
    moveTo(OnboardingStep(int(m_current) + 1));
}

void OnboardingView::moveToPreviousStep()
{
    if (m_current == OnboardingStep::step1)
        return;
    moveTo(OnboardingStep(int(m_current) - 1));
}

void OnboardingView::moveTo(OnboardingStep step)
{
    // Records each page's present x relative to the step area, so a slide interrupted midway
    // carries on from where the pages are, not from their targets.
    m_slideFrom.clear();
    for (OnboardingStepView* page : std::as_const(m_pages))
        m_slideFrom << page->x() - stepInset;
    OnboardingStepView* leaving = m_pages[int(m_current)];
    m_current = step;
    // The step is stored before the slide, so a restart resumes at the step being moved to.
    m_services.defaults.setInt(SettingsKeys::lastOnboardingStep, int(step));
    qCInfo(lcOnboarding) << "Onboarding step" << int(step);

    OnboardingStepView* arriving = m_pages[int(step)];
    // The leaving page stops its work before the arriving one starts. show and raise put the
    // arriving page on top for the slide, and Back and Close are raised above it again.
    leaving->setActive(false);
    arriving->show();
    arriving->raise();
    m_back->setVisible(step != OnboardingStep::step1);
    m_back->raise();
    m_closeButton->raise();
    arriving->setActive(true);
    focusEntry(arriving);
    // stop then start restarts the animation from 0, even if a previous slide is still running.
    m_slide->stop();
    m_slide->start();
}

void OnboardingView::layoutPages(qreal progress)
{
    // Each page is the window size minus 40 px on each side, so a 520 px window gives 440 px
    // pages.
    const int size = ViewKit::onboardingWindowSize - 2 * stepInset;
    for (int i = 0; i < m_pages.size(); ++i) {
        const int target = stepOffset(OnboardingStep(i));
        // With no recorded start, from equals target and the page stays put. With a start of -624,
        // a target of 0 and progress 0.5, x is -312.
        const int from = m_slideFrom.value(i, target);
        const int x = qRound(from + (target - from) * progress);
        m_pages[i]->setGeometry(stepInset + x, stepInset, size, size);
    }
}

void OnboardingView::finishSlide()
{
    // Pages out of view take no keyboard focus and run nothing.
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(i == int(m_current));
    // Clearing the starts makes any later layout place the pages straight at their targets.
    m_slideFrom.clear();
    m_back->setVisible(m_current != OnboardingStep::step1);
}

void OnboardingView::completeOnboarding()
{
    qCInfo(lcOnboarding) << "Setting onboarding completed";
    // The completion flags are stored before the signal goes out, and the stored step is reset to
    // 0 afterwards, so a later window opens at the welcome.
    m_services.defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
    m_services.defaults.setBool(SettingsKeys::isFnKeyEnabled, true);
    emit onboardingCompleted();
    m_services.defaults.setInt(SettingsKeys::lastOnboardingStep, 0);
    // The shell is optional; without one, no reminder is shown.
    if (m_services.shell)
        m_services.shell->showReminderPopover();
    close();
}

// ---- Keys: arrows move the pages while the window is open, wherever the focus is in the app ----

void OnboardingView::installKeyMonitor()
{
    if (m_keyMonitorInstalled)
        return;
    // The filter is on the whole application, so arrow presses reach handleKey whatever widget has
    // focus, in any of the app's windows.
    qApp->installEventFilter(this);
    m_keyMonitorInstalled = true;
}

void OnboardingView::removeKeyMonitor()
{
    if (!m_keyMonitorInstalled)
        return;
    qApp->removeEventFilter(this);
    m_keyMonitorInstalled = false;
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // Handled once, where the key reaches its first widget (the window's QWindow sees it first).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType())
        return handleKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool OnboardingView::handleKey(QKeyEvent* key)
{
    // Auto-repeat is ignored, so holding an arrow moves only one step, and text inputs keep their
    // arrows for the caret.
    if (key->isAutoRepeat() || isTextInput(QApplication::focusWidget()))
        return false;
    // KeypadModifier is masked off so keypad arrows count as unmodified, while Shift+Right or
    // Ctrl+Left are passed through untouched.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Right:
        if (modifiers != Qt::NoModifier)
            return false;
        moveToNextStep();
        return true;
    case Qt::Key_Left:
        if (modifiers != Qt::NoModifier)
            return false;
        moveToPreviousStep();
        return true;
    default:
        return false;
    }
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installKeyMonitor();
    // Focus moves to the current page's entry only when nothing inside the window holds it, so
    // showing the window again keeps the user's focus.
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        focusEntry(m_pages[int(m_current)]);
}

void OnboardingView::hideEvent(QHideEvent* event)
{
    // Hiding and closing both remove the filter, so arrows stop moving pages once the window is
    // off screen.
    removeKeyMonitor();
    QWidget::hideEvent(event);
}

void OnboardingView::closeEvent(QCloseEvent* event)
{
    removeKeyMonitor();
    QWidget::closeEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ViewKit::windowCornerRadius, ViewKit::windowCornerRadius);
    painter.fillPath(shape, ViewKit::hudFill());
    // A half-opaque black layer darkens the HUD fill over the same rounded shape.
    painter.fillPath(shape, QColor(0, 0, 0, 128));
}

void OnboardingView::mousePressEvent(QMouseEvent* event)
{
    // A click only focuses the window; it moves by its background once a drag has begun, as it has
    // no title bar. A move started on the press itself would follow the pointer after the release.
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

void OnboardingView::mouseMoveEvent(QMouseEvent* event)
{
    // Uses the Manhattan distance from the press. With a drag distance of 10, moving 6 right and 5
    // down (11) starts the system move.
    if (m_pressPosition && (event->buttons() & Qt::LeftButton)
        && (event->globalPosition().toPoint() - *m_pressPosition).manhattanLength()
            >= QApplication::styleHints()->startDragDistance()) {
        // The press is cleared before trying, so one drag makes at most one attempt; if the move
        // fails, the event falls through to the base class.
        m_pressPosition.reset();
        if (beginSystemMove())
            return;
    }
    QWidget::mouseMoveEvent(event);
}

void OnboardingView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPosition.reset();
    QWidget::mouseReleaseEvent(event);
}

// Returns false when the window has no native handle yet or the platform refuses the move.
bool OnboardingView::beginSystemMove() { return windowHandle() && windowHandle()->startSystemMove(); }
