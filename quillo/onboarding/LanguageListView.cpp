/*
 * A fixed-size popup that lists the languages not yet chosen as clickable rows, filters them as
 * the user types in the search field, and reports a choice with languageSelected followed by
 * finished. Every row is built once in the constructor; applySearch only shows or hides rows,
 * using filteredLanguages for the names that match. Tab and Shift+Tab cycle among the popup's own
 * controls, Escape and Done both end it through finished, and paintEvent draws its rounded opaque
 * background.
 */
#include "LanguageListView.h"

#include "OnboardingStyle.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

LanguageListView::LanguageListView(const QList<QPair<QString, QString>>& allLanguages,
    const QStringList& alreadySelected, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("languageChooser"));
    setAccessibleName(tr("Choose a Language"));
    setFixedSize(300, 400);
    // Each pair's second member is the name that is shown, compared with alreadySelected and
    // emitted; the first only becomes the row's object name.
    for (const auto& language : allLanguages)
        if (!alreadySelected.contains(language.second))
            m_languages << language;

    const QString green = OnboardingStyle::accentGreen().name();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel(tr("Choose a Language"));
    title->setFont(ViewKit::systemFont(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    m_done = new QPushButton(tr("Done"));
    m_done->setAccessibleName(tr("Done"));
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid transparent;"
                       " border-radius: 6px; padding: 2px 6px; outline: none; }")
            .arg(green));
    header->addWidget(m_done);
    column->addLayout(header);

    m_search = OnboardingStyle::field(tr("Search languages..."));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(4);
    for (const auto& language : std::as_const(m_languages)) {
        auto* row = new QPushButton(language.second);
        row->setObjectName(language.first);
        row->setAccessibleName(tr("Add %1").arg(language.second));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; text-align: left; background: rgba(255,255,255,13); border: 1px solid transparent;"
            " border-radius: 8px; padding: 8px 12px; outline: none; }"
            "QPushButton:hover { background: rgba(255,255,255,26); }"));
        // The "plus.circle" mark at the row's end.
        auto* plus = new QLabel(QStringLiteral("⊕"), row);
        plus->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(green));
        // The mark lets clicks pass to the row button beneath it, so pressing on it still chooses
        // the language.
        plus->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 12, 0);
        // The stretch pushes the mark to the row's right edge, clear of the button's left-aligned
        // text.
        rowLayout->addStretch();
        rowLayout->addWidget(plus);
        rows->addWidget(row);
        m_rows << row;
        // languageSelected comes before finished, so a receiver has the choice before it reacts to
        // the popup ending.
        connect(row, &QPushButton::clicked, this, [this, name = language.second] {
            emit languageSelected(name);
            emit finished();
        });
    }
    rows->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes no focus, so Tab moves only between the search field and the buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(OnboardingStyle::scrollAreaStyle());
    column->addWidget(scroll, 1);

    connect(m_done, &QPushButton::clicked, this, &LanguageListView::finished);
    connect(m_search, &QLineEdit::textChanged, this, &LanguageListView::applySearch);
}

QStringList LanguageListView::filteredLanguages() const
{
    // Names only, never codes: "es" finds "Portuguese", not Spanish.
    QStringList names;
    for (const auto& language : m_languages)
        if (m_search->text().isEmpty() || language.second.contains(m_search->text(), Qt::CaseInsensitive))
            names << language.second;
    return names;
}

QPushButton* LanguageListView::rowFor(const QString& name) const
{
    // Returns the first row whose label equals name exactly, or nullptr when none does.
    for (QPushButton* row : m_rows)
        if (row->text() == name)
            return row;
    return nullptr;
}

void LanguageListView::applySearch()
{
    const QStringList shown = filteredLanguages();
    // Rows are only hidden, never removed, so clearing the search brings back the full list in its
    // first order.
    for (QPushButton* row : std::as_const(m_rows))
        row->setVisible(shown.contains(row->text()));
}

bool LanguageListView::focusNextPrevChild(bool next)
{
    // Like a sheet, it keeps Tab among its own controls while it is open.
    QList<QWidget*> controls;
    // Walks the focus chain once around from this widget, keeping descendants that take Tab focus
    // and are visible and enabled, in chain order.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(this)
            && widget->isEnabled())
            controls << widget;
    }
    // Returns false when nothing inside can take the focus.
    if (controls.isEmpty())
        return false;
    const qsizetype current = controls.indexOf(focusWidget());
    const qsizetype count = controls.size();
    // Steps one control with wrap-around: with three controls, Tab from index 2 goes to 0 and
    // Shift+Tab from 0 goes to 2, since adding count - 1 instead of subtracting 1 keeps the sum
    // from going negative. When the focus is on none of them, either key goes to the first.
    const qsizetype target = current < 0 ? 0 : (current + (next ? 1 : count - 1)) % count;
    controls[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void LanguageListView::keyPressEvent(QKeyEvent* event)
{
    // Escape ends the popup like Done, with no selection emitted.
    if (event->key() == Qt::Key_Escape) {
        emit finished();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LanguageListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.setBrush(QColor(8, 8, 9)); // opaque: the page behind would show through the fields
    // The half-pixel inset puts the one-pixel border on pixel centres, so it is drawn whole rather
    // than clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
