/*
 * Gives the onboarding pages a shared look: a centred white label, a rounded line edit, a
 * scroll-area style sheet and the accent colour. It also fades a control by painting a dark
 * rounded veil over it rather than changing the control's opacity. setOpacity finds or creates one
 * Veil per control as a direct child, and the veil follows its control's size through an event
 * filter.
 */
#include "OnboardingStyle.h"

#include "ViewKit.h"

#include <QLabel>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

class Veil : public QWidget {
public:
    explicit Veil(QWidget* control)
        : QWidget(control)
    {
        setObjectName(QStringLiteral("onboardingVeil"));
        // The veil ignores the mouse, so the control underneath still gets clicks while dimmed.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        control->installEventFilter(this);
        setGeometry(control->rect());
    }
    qreal opacity = 1.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the control's resizes matter here, and the event is passed on, never consumed.
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The veil's alpha is the inverse of the opacity: 0.25 gives qRound(255 * 0.75) = 191, and
        // 1.0 gives 0.
        painter.setBrush(QColor(12, 12, 14, qRound(255 * (1.0 - opacity))));
        painter.drawRoundedRect(QRectF(rect()), ViewKit::buttonCornerRadius, ViewKit::buttonCornerRadius);
    }
};

} // namespace

namespace OnboardingStyle {

void setOpacity(QWidget* control, qreal opacity)
{
    // The lookup is by object name among direct children, so repeated calls reuse one veil instead
    // of stacking several.
    auto* veil = control->findChild<Veil*>(QStringLiteral("onboardingVeil"), Qt::FindDirectChildrenOnly);
    if (!veil)
        veil = new Veil(control);
    veil->opacity = opacity;
    // The veil is hidden at full opacity. raise keeps it above children added after it was
    // created.
    veil->setVisible(opacity < 1.0);
    veil->raise();
    veil->update();
}

QString scrollAreaStyle()
{
    return QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

QColor accentGreen() { return ViewKit::colorFromHex(QStringLiteral("65C466")); }

QLabel* label(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // Opacity becomes the text colour's alpha, so 0.6 gives 153.
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(255 * opacity)));
    label->setPalette(palette);
    return label;
}

QLineEdit* field(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(ViewKit::systemFont(15));
    field->setMinimumHeight(36);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,26); color: white;"
                                        " border: 1px solid rgba(128,128,128,77); border-radius: 8px;"
                                        " padding: 0 12px; }"));
    return field;
}

} // namespace OnboardingStyle
