/*
 * Builds the vocabulary window: a header, a sunken card holding the word field, the add button and
 * a hidden save-failure label, and a scrollable column of raised rows, one per stored word, each
 * with a delete button. The view keeps no word list of its own. Adding and deleting go to the
 * VocabularyManager, and each wordsChanged signal rebuilds every row from manager->words(), so the
 * rows follow the manager. The manager's save signals show or hide the red failure label. The add
 * button's enabled state follows the field's text through updateButton.
 */
#include "VocabularyView.h"

#include "VocabularyManager.h"
#include "Announcement.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Starts from the application's default font and overrides only pixel size and weight, so the
// family stays the default one.
QFont sizedFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont result;
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

// A small trash can, drawn so the row needs no icon theme.
QIcon trashIcon()
{
    // Drawn on a 24×24 transparent pixmap in 70% opaque red: the lid line, its handle, a rounded
    // body and two vertical slats.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor red(Qt::red);
    red.setAlphaF(0.7f);
    painter.setPen(QPen(red, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(5, 7), QPointF(19, 7));
    painter.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
    painter.drawRoundedRect(QRectF(7, 7, 10, 13), 2, 2);
    painter.drawLine(QPointF(10.5, 10), QPointF(10.5, 17));
    painter.drawLine(QPointF(13.5, 10), QPointF(13.5, 17));
    return QIcon(pixmap);
}

// A word of any length keeps its row's delete button in view: the label gives up width and
// elides; the whole word stays in the tooltip and the accessible name.
class ElidedLabel : public QLabel {
public:
    // Plain text, so a word holding characters such as '<' or '&' shows as typed. The Expanding
    // policy lets the label take the row's spare width.
    explicit ElidedLabel(const QString& text)
        : m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setText(text);
    }
    // The preferred width is the whole word's, so the layout shows it in full when there is room.
    // The minimum width of 0 lets the layout shrink the label to nothing before it squeezes the
    // button.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Elides from m_full rather than from text(), which may already be elided. Widening the
        // label after a narrow resize therefore brings the whole word back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

// A rounded card in the window colour with light along its top edge, or with a shade along its
// top and light along its bottom: a raised row, or the sunken input card.
class Card : public QWidget {
public:
    enum class Edges { RaisedTop, SunkenTop };
    explicit Card(Edges edges)
        : m_edges(edges)
    {
    }

protected:
    // Clipping to the 8 px rounded shape keeps the fill and the edge bands inside the card's
    // corners.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath shape;
        shape.addRoundedRect(area, 8, 8);
        painter.setClipPath(shape);
        painter.fillRect(area, palette().color(QPalette::Window));
        // Fills the band with a vertical gradient from the given colour to the same colour at
        // alpha 0. The 1 px bands are solid lines; the 8 px band fades downwards.
        const auto fade = [&painter](const QRectF& band, const QColor& from) {
            QLinearGradient gradient(band.topLeft(), band.bottomLeft());
            QColor to = from;
            to.setAlpha(0);
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, to);
            painter.fillRect(band, gradient);
        };
        if (m_edges == Edges::RaisedTop) {
            // A raised row only gets a 1 px white line at alpha 51 (about 20%) on its top edge.
            fade(QRectF(area.left(), area.top(), area.width(), 1), QColor(255, 255, 255, 51));
            return;
        }
        // Multiplied, the shade darkens the card without greying it on a light theme.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        fade(QRectF(area.left(), area.top(), area.width(), 8), QColor(0, 0, 0, 51));
        // The blend mode is set back before the light line is drawn. Multiplying by white leaves a
        // colour unchanged, so the bottom highlight would not show.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // QRectF::bottom() is top plus height, so starting the band at bottom() - 1 covers the
        // card's last pixel row.
        fade(QRectF(area.left(), area.bottom() - 1, area.width(), 1), QColor(255, 255, 255, 51));
    }

private:
    Edges m_edges;
};

// Body text with 4 px between its lines.
QString spacedLines(const QString& text)
{
    // The text is escaped before it goes into the HTML, so it shows literally. The line-distance
    // type makes the 4 px the gap added between wrapped lines.
    return QStringLiteral("<p style=\"margin:0; line-height:4px; -qt-line-height-type:line-distance;\">%1</p>")
        .arg(text.toHtmlEscaped());
}

} // namespace

// Passing a null manager makes the other constructor create one owned by this view.
VocabularyView::VocabularyView(QWidget* parent)
    : VocabularyView(nullptr, parent)
{
}

// A manager passed in is used as is. Only when it is null does the view make its own, parented to
// the view.
VocabularyView::VocabularyView(VocabularyManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager ? manager : new VocabularyManager(this))
{
    setFixedSize(480, 600);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Vocabulary"));
    title->setFont(sizedFont(28, QFont::DemiBold));
    const QString subtitleText = QStringLiteral("This will help the AI recognize people's names, company names, "
                                                "acronyms, slang, or words from other languages.");
    // The label's text is HTML, so its accessible name is set to the plain sentence.
    auto* subtitle = new QLabel(spacedLines(subtitleText));
    subtitle->setObjectName(QStringLiteral("vocabularySubtitle"));
    subtitle->setTextFormat(Qt::RichText);
    subtitle->setAccessibleName(subtitleText);
    subtitle->setFont(sizedFont(13));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* card = new Card(Card::Edges::SunkenTop);
    card->setObjectName(QStringLiteral("vocabularyCard"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(12);
    auto* cardTitle = new QLabel(QStringLiteral("Add a new word"));
    cardTitle->setFont(sizedFont(13, QFont::Medium));
    cardTitle->setForegroundRole(QPalette::PlaceholderText);
    cardColumn->addWidget(cardTitle);
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Word"));
    cardTitle->setBuddy(m_field);
    m_field->setFont(sizedFont(14));
    m_field->setFixedHeight(36);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { padding: 0 8px; border-radius: 12px; background: palette(base);"
                                          " border: 3px solid transparent; }"));
    // The button's visible text, "Create ↵ Enter", is also used as its accessible name.
    m_addButton = new QPushButton(QStringLiteral("Create ↵ Enter"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setAccessibleName(m_addButton->text()); // what a speech-control user reads on it
    m_addButton->setAccessibleDescription(QStringLiteral("Adds the word"));
    m_addButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2f7bf5; border: none;"
                                              " border-radius: 8px; padding: 8px 12px; }"
                                              "QPushButton:disabled { background: rgba(47, 123, 245, 102); }"));
    // A stretch of 1 gives the field all the width the button does not need.
    inputRow->addWidget(m_field, 1);
    inputRow->addWidget(m_addButton);
    cardColumn->addLayout(inputRow);
    m_notSaved = new QLabel;
    m_notSaved->setObjectName(QStringLiteral("notSaved"));
    m_notSaved->setTextFormat(Qt::PlainText); // it holds a path
    m_notSaved->setWordWrap(true);
    m_notSaved->setFont(sizedFont(13));
    QPalette notSavedPalette = m_notSaved->palette();
    notSavedPalette.setColor(QPalette::WindowText, QColor(0xd9, 0x30, 0x25));
    m_notSaved->setPalette(notSavedPalette);
    // Stays hidden until the manager reports saveFailed, and is hidden again by wordsSaved.
    m_notSaved->hide();
    cardColumn->addWidget(m_notSaved);
    column->addWidget(card);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded); // none while every word shows
    // Tab goes straight to the rows' buttons, and the area scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Words"));
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // This stretch is always the last item, and rows are inserted before it so they pack at the
    // top. rebuildRows relies on it staying, which is why it clears only down to one item.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, &VocabularyView::updateButton);
    // Return is the add button's key equivalent: it adds the word wherever the focus is in the
    // window, unless a button has it (the application's rule gives Return to the focused button);
    // an empty field adds nothing.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys, so each gets a shortcut. The
        // widget-with-children context fires them only while the focus is inside this view.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &VocabularyView::addNewWord);
    }
    connect(m_addButton, &QPushButton::clicked, this, &VocabularyView::addNewWord);
    // The rows are rebuilt only on this signal; neither addNewWord nor deleteWord touches the rows
    // itself.
    connect(m_manager, &VocabularyManager::wordsChanged, this, &VocabularyView::rebuildRows);
    connect(m_manager, &VocabularyManager::wordsSaved, m_notSaved, &QWidget::hide);
    connect(m_manager, &VocabularyManager::saveFailed, this, [this](const QString& unwritten) {
        // The path is inserted with arg into a label set to plain text. The same text is then
        // passed to Announcement::announce.
        m_notSaved->setText(QStringLiteral("Not saved: Quillo cannot write %1.").arg(unwritten));
        m_notSaved->show();
        Announcement::announce(m_notSaved, m_notSaved->text());
    });
    // Sets the button's state for the empty field (disabled) and builds rows for whatever the
    // manager holds at construction.
    updateButton();
    rebuildRows();
}

void VocabularyView::updateButton() { m_addButton->setEnabled(!m_field->text().isEmpty()); }

void VocabularyView::addNewWord()
{
    // The text is not trimmed, so "  " is added as a word of two blanks.
    const QString word = m_field->text();
    if (word.isEmpty())
        return;
    m_manager->addWord(word);
    // Clearing emits textChanged, which disables the button again through updateButton.
    m_field->clear();
}

// Only forwards the id; the row disappears when the manager's wordsChanged triggers rebuildRows.
void VocabularyView::deleteWord(const QString& id) { m_manager->deleteWord(id); }

void VocabularyView::rebuildRows()
{
    // Takes items from the front until only the trailing stretch is left. Every other item came
    // from insertWidget, so widget() is non-null.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        // Later: the row's own delete button may be the one whose click is being handled.
        item->widget()->hide();
        // hide() takes the row off screen at once; the widget itself is destroyed on a later
        // event-loop pass.
        item->widget()->deleteLater();
        // Deleting the layout item frees only the item itself, not its widget.
        delete item;
    }
    // Rows are inserted in the manager's order ahead of the stretch. For three words they go to
    // positions 0, 1 and 2, and the stretch ends at 3.
    int index = 0;
    for (const VocabularyWord& word : m_manager->words()) {
        auto* row = new Card(Card::Edges::RaisedTop);
        row->setObjectName(QStringLiteral("vocabularyRow"));
        // The effect is parented to the row, so it goes away with the row. It draws a soft shadow:
        // black at alpha 51, blur 3, shifted 2 px down.
        auto* shadow = new QGraphicsDropShadowEffect(row);
        shadow->setColor(QColor(0, 0, 0, 51));
        shadow->setBlurRadius(3);
        shadow->setOffset(0, 2);
        row->setGraphicsEffect(shadow);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 12, 16, 12);
        auto* label = new ElidedLabel(word.word);
        label->setFont(sizedFont(14));
        auto* remove = new QPushButton;
        remove->setIcon(trashIcon());
        remove->setFlat(true);
        // A flat button draws no frame; the application's ring shows the focus.
        remove->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 6px;"
                                             " padding: 2px; background: transparent; }"));
        remove->setCursor(Qt::PointingHandCursor);
        // The accessible name carries the whole word, even when the label shows it elided.
        remove->setAccessibleName(QStringLiteral("Delete %1").arg(word.word));
        remove->setObjectName(QStringLiteral("deleteWord"));
        // The lambda captures the word's id by value rather than a row index, so a click deletes
        // the right entry even after the list has changed. With this as the context, the
        // connection ends if the view is destroyed.
        connect(remove, &QPushButton::clicked, this, [this, id = word.id] { deleteWord(id); });
        layout->addWidget(label, 1);
        layout->addWidget(remove);
        m_rows->insertWidget(index++, row);
    }
}
