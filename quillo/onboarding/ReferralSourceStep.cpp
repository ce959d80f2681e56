/*
 * Asks where the user heard of the app, offering a fixed list of answers as radio buttons in one
 * QButtonGroup inside a scroll area. Clicking an answer calls selectSource, which records
 * m_selected, shows the "Other" text field only for that answer and calls updateCanContinue;
 * typing in the field calls it again. Continue stays disabled and half transparent until an answer
 * is chosen, or, for "Other", until some non-blank text is typed. submitSource then sends the
 * answer to analytics and moves to the next step.
 */
#include "ReferralSourceStep.h"

#include "Analytics.h"
#include "Announcement.h"
#include "OnboardingButton.h"
#include "OnboardingServices.h"
#include "OnboardingStyle.h"
#include "ViewKit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// sources() and every comparison use this one constant, and it decides when the field shows and
// what text is sent.
const QString kOther = QStringLiteral("Other");

// One answer: its text and a ring that fills green with a tick when chosen. A radio button, so
// that screen readers tell that one answer of the group is chosen.
class AnswerRow : public QRadioButton {
public:
    explicit AnswerRow(const QString& text, QWidget* parent = nullptr)
        : QRadioButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(ViewKit::systemFont(15, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height is the font's line height, at least 18, plus 16: a 20 px line gives a 36 px row.
    // The width of 200 is only a hint, since the row expands.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(200, qMax(metrics.height(), 18) + 16);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); } // the whole row
    void keyPressEvent(QKeyEvent* event) override
    {
        // Up and Down choose the answer above or below, as in any group of radio buttons; the
        // keyboard stays in the group (Tab leaves it, for the "Other" field when it shows).
        const bool up = event->key() == Qt::Key_Up;
        // Only bare arrows move the choice, though the keypad flag is allowed; any other modifier
        // falls through to the default handling.
        if ((up || event->key() == Qt::Key_Down) && !(event->modifiers() & ~Qt::KeypadModifier) && group()) {
            const QList<QAbstractButton*> rows = group()->buttons();
            // At the first or last answer the target lies outside the list, so nothing moves, but
            // the key is still consumed.
            const int to = rows.indexOf(this) + (up ? -1 : 1);
            if (to >= 0 && to < rows.size()) {
                // click() both checks the answer and emits clicked, which runs selectSource just
                // as a mouse click does.
                rows[to]->click();
                rows[to]->setFocus(up ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            }
            return;
        }
        QRadioButton::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QRadioButton::focusInEvent(event);
        // The arrow keys move through the answers too, not only Tab: keep the focused one in view.
        for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            // The nearest enclosing scroll area scrolls by the least amount that shows the row
            // with 8 px above and below it.
            if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
                scroll->ensureWidgetVisible(this, 0, 8);
                break;
            }
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor green = OnboardingStyle::accentGreen();
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = green;
        fill.setAlphaF(0.1f);
        QColor outline = isChecked() ? green : QColor(128, 128, 128);
        outline.setAlphaF(isChecked() ? 0.3f : 0.2f);
        // Focus replaces the outline colour with the palette's highlight and doubles its width.
        if (hasFocus())
            outline = palette().color(QPalette::Highlight);
        painter.setPen(QPen(outline, hasFocus() ? 2.0 : 1.0));
        painter.setBrush(isChecked() ? QBrush(fill) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(shape, 8, 8);

        painter.setPen(Qt::white);
        painter.setFont(font());
        // The text leaves 14 px on the left and 40 px on the right for the mark, and is cut short
        // at the right when it does not fit.
        const QRectF textRect = QRectF(rect()).adjusted(14, 0, -40, 0);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));

        const qreal d = 16;
        // The 16 px mark ends 14 px from the right edge and is centred vertically: in a 36 px row
        // its top is at 10.
        const QRectF mark(width() - 14 - d, (height() - d) / 2.0, d, d);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(green);
            painter.drawEllipse(mark);
            QPainterPath tick;
            // The tick's points are fractions of the mark: relative to its corner they are (4.48,
            // 8.32), (7.04, 10.88) and (11.68, 5.76).
            tick.moveTo(mark.left() + d * 0.28, mark.top() + d * 0.52);
            tick.lineTo(mark.left() + d * 0.44, mark.top() + d * 0.68);
            tick.lineTo(mark.left() + d * 0.73, mark.top() + d * 0.36);
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(QColor(128, 128, 128, 128), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The unchecked ring is inset 1 px so the 1.5 px pen is not clipped at the mark's
            // edge.
            painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
    }
};

// The green question mark above the title.
class QuestionMark : public QWidget {
public:
    // It has no parent; adding it to the heading layout gives it one.
    QuestionMark()
    {
        setFixedSize(36, 36);
        setAccessibleName(tr("Question"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OnboardingStyle::accentGreen());
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(Qt::black);
        painter.setFont(ViewKit::systemFont(22, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
    }
};

} // namespace

const QStringList& ReferralSourceStep::sources()
{
    // Built once, on the first call; its order is the order of the rows, with "Other" last.
    static const QStringList list{QStringLiteral("Newsletter"), QStringLiteral("Google"), QStringLiteral("Reddit"),
        QStringLiteral("X (Twitter)"), QStringLiteral("LinkedIn"), kOther};
    return list;
}

ReferralSourceStep::ReferralSourceStep(OnboardingServices& services, QWidget* parent)
    : OnboardingStepView(parent)
    , m_services(services)
    , m_answers(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("referralSourceStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->setContentsMargins(16, 20, 16, 0);
    heading->addWidget(new QuestionMark, 0, Qt::AlignHCenter);
    heading->addSpacing(8);
    heading->addWidget(OnboardingStyle::label(tr("How did you hear about us?"), ViewKit::fontTitle()));
    heading->addWidget(
        OnboardingStyle::label(tr("Help us understand our users better"), ViewKit::fontBodyLarge(), 0.3));
    column->addLayout(heading);
    column->addSpacing(4 + 16);

    auto* list = new QWidget;
    // The list is exposed to assistive tools as one group, named after the question.
    Announcement::setRole(list, QAccessible::Grouping);
    list->setAccessibleName(tr("How did you hear about us?"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const QString& source : sources()) {
        auto* row = new AnswerRow(source);
        m_answers->addButton(row);
        rows->addWidget(row);
        // Each row's lambda captures its own answer text.
        connect(row, &QAbstractButton::clicked, this, [this, source] { selectSource(source); });
    }
    m_otherField = OnboardingStyle::field(tr("Please specify"));
    m_otherField->setObjectName(QStringLiteral("otherField"));
    auto* otherHolder = new QVBoxLayout;
    otherHolder->setContentsMargins(14, 2, 14, 0);
    otherHolder->addWidget(m_otherField);
    rows->addLayout(otherHolder);
    rows->addStretch();
    // The field starts hidden; selectSource shows it only for "Other".
    m_otherField->setVisible(false);
    connect(m_otherField, &QLineEdit::textChanged, this, [this] { updateCanContinue(); });

    m_scroll = new QScrollArea;
    m_scroll->setWidget(list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no focus of its own, the scroll area is skipped by Tab, which goes straight from the
    // answers to the field and Continue.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(OnboardingStyle::scrollAreaStyle());
    auto* scrollMargins = new QHBoxLayout;
    scrollMargins->setContentsMargins(20, 0, 20, 0);
    scrollMargins->addWidget(m_scroll);
    column->addLayout(scrollMargins, 1);
    column->addSpacing(20);

    m_continue = new OnboardingButton(tr("Continue"), QString(), OnboardingStyle::accentGreen());
    m_continue->setObjectName(QStringLiteral("referralContinue"));
    m_continue->setAccessibleName(tr("Continue"));
    // Continue starts in the state updateCanContinue gives while nothing is chosen: disabled and
    // at half opacity.
    m_continue->setEnabled(false);
    OnboardingStyle::setOpacity(m_continue, 0.5);
    column->addWidget(m_continue);
    column->addSpacing(24);
    connect(m_continue, &QAbstractButton::clicked, this, &ReferralSourceStep::submitSource);

    // Tab leaves the answers for the "Other" field when it shows, then for Continue.
    QWidget::setTabOrder(answerButton(kOther), m_otherField);
    QWidget::setTabOrder(m_otherField, m_continue);
}

QAbstractButton* ReferralSourceStep::answerButton(const QString& source) const
{
    // Buttons are matched by their text; an answer not in the list gives nullptr.
    const QList<QAbstractButton*> buttons = m_answers->buttons();
    for (QAbstractButton* button : buttons)
        if (button->text() == source)
            return button;
    return nullptr;
}

void ReferralSourceStep::selectSource(const QString& source)
{
    m_selected = source;
    // Checking the button here also covers calls that do not come from a click.
    if (QAbstractButton* button = answerButton(source))
        button->setChecked(true);
    const bool other = source == kOther;
    m_otherField->setVisible(other);
    if (other) {
        m_otherField->setFocus(Qt::OtherFocusReason);
        // Once the field has its place in the list, bring it into view.
        QTimer::singleShot(100, this, [this] {
            if (m_otherField->isVisible())
                m_scroll->ensureWidgetVisible(m_otherField, 0, m_scroll->viewport()->height() / 2);
        });
    }
    updateCanContinue();
}

void ReferralSourceStep::updateCanContinue()
{
    // With "Other", text that is only spaces counts as empty, so "  " leaves Continue disabled.
    if (m_selected == kOther)
        m_canContinue = !m_otherField->text().trimmed().isEmpty();
    else
        m_canContinue = !m_selected.isEmpty();
    m_continue->setEnabled(m_canContinue);
    OnboardingStyle::setOpacity(m_continue, m_canContinue ? 1.0 : 0.5);
}

void ReferralSourceStep::submitSource()
{
    // Nothing is sent without a selection.
    if (m_selected.isEmpty())
        return;
    // "Other" sends the text as typed, blanks included.
    const QString source = m_selected == kOther ? m_otherField->text() : m_selected;
    // identify goes out only with a non-empty distinct id, carrying the answer and the current UTC
    // time in ISO format; the capture event is sent in either case.
    const QString id = m_services.analytics.distinctId();
    if (!id.isEmpty()) {
        m_services.analytics.identify(id,
            {{QStringLiteral("referral_source"), source},
                {QStringLiteral("referral_date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    }
    m_services.analytics.capture(QStringLiteral("Referral Source Selected"), {{QStringLiteral("source"), source}});
    // Moves on only after both analytics calls have been made.
    moveToNextStep();
}
