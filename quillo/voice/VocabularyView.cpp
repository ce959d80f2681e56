#include "VocabularyView.h"

#include "VocabularyManager.h"
#include "Announcement.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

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
    explicit ElidedLabel(const QString& text)
        : m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setText(text);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

} // namespace

VocabularyView::VocabularyView(QWidget* parent)
    : VocabularyView(nullptr, parent)
{
}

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
    auto* subtitle = new QLabel(QStringLiteral("This will help the AI recognize people's names, company names, "
                                               "acronyms, slang, or words from other languages."));
    subtitle->setFont(sizedFont(13));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("vocabularyCard"));
    card->setStyleSheet(QStringLiteral("#vocabularyCard { background: palette(window); border-radius: 8px; }"));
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
                                          " border: 3px solid transparent; }"
                                          "QLineEdit:focus { border-color: #2f7bf5; }"));
    // Return adds the word, as the button's key equivalent.
    m_addButton = new QPushButton(QStringLiteral("Create ↵ Enter"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setAccessibleName(QStringLiteral("Add word"));
    m_addButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #2f7bf5; border: none;"
                                              " border-radius: 8px; padding: 8px 12px; }"
                                              "QPushButton:disabled { background: rgba(47, 123, 245, 102); }"
                                              "QPushButton:focus { border: 2px solid palette(highlighted-text); }"));
    inputRow->addWidget(m_field, 1);
    inputRow->addWidget(m_addButton);
    cardColumn->addLayout(inputRow);
    m_notSaved = new QLabel(QStringLiteral("Not saved: Quillo cannot write its settings."));
    m_notSaved->setObjectName(QStringLiteral("notSaved"));
    m_notSaved->setWordWrap(true);
    m_notSaved->setFont(sizedFont(13));
    QPalette notSavedPalette = m_notSaved->palette();
    notSavedPalette.setColor(QPalette::WindowText, QColor(0xd9, 0x30, 0x25));
    m_notSaved->setPalette(notSavedPalette);
    m_notSaved->hide();
    cardColumn->addWidget(m_notSaved);
    column->addWidget(card);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes straight to the rows' buttons, and the area scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Words"));
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, &VocabularyView::updateButton);
    connect(m_field, &QLineEdit::returnPressed, this, &VocabularyView::addNewWord);
    connect(m_addButton, &QPushButton::clicked, this, &VocabularyView::addNewWord);
    connect(m_manager, &VocabularyManager::wordsChanged, this, &VocabularyView::rebuildRows);
    connect(m_manager, &VocabularyManager::wordsSaved, m_notSaved, &QWidget::hide);
    connect(m_manager, &VocabularyManager::saveFailed, this, [this] {
        m_notSaved->show();
        Announcement::announce(m_notSaved, m_notSaved->text());
    });
    updateButton();
    rebuildRows();
}

void VocabularyView::updateButton() { m_addButton->setEnabled(!m_field->text().isEmpty()); }

void VocabularyView::addNewWord()
{
    const QString word = m_field->text();
    if (word.isEmpty())
        return;
    m_manager->addWord(word);
    m_field->clear();
}

void VocabularyView::deleteWord(const QString& id) { m_manager->deleteWord(id); }

void VocabularyView::rebuildRows()
{
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        // Later: the row's own delete button may be the one whose click is being handled.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    int index = 0;
    for (const VocabularyWord& word : m_manager->words()) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("vocabularyRow"));
        row->setStyleSheet(QStringLiteral("#vocabularyRow { background: palette(window); border-radius: 8px;"
                                          " border-top: 1px solid rgba(255, 255, 255, 51); }"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 12, 16, 12);
        auto* label = new ElidedLabel(word.word);
        label->setFont(sizedFont(14));
        auto* remove = new QPushButton;
        remove->setIcon(trashIcon());
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAccessibleName(QStringLiteral("Delete %1").arg(word.word));
        remove->setObjectName(QStringLiteral("deleteWord"));
        connect(remove, &QPushButton::clicked, this, [this, id = word.id] { deleteWord(id); });
        layout->addWidget(label, 1);
        layout->addWidget(remove);
        m_rows->insertWidget(index++, row);
    }
}
