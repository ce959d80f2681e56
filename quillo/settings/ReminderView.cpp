/*
 * Builds the reminder popover's content over a blurred, dimmed background: a title, a card with
 * the prompt picker's shortcut and the voice key drawn as keycaps, and a Close button that emits
 * closeRequested. The background and dimmer are children outside any layout, so resizeEvent sizes
 * them to the whole view by hand. The keycap row is rebuilt by setFormattedVoiceShortcut: once
 * from the text given to the constructor, then on every show from the stored voiceShortcut. A
 * shortcut changed elsewhere therefore appears the next time the popover opens.
 */
#include "ReminderView.h"

#include "BlurView.h"
#include "DarkWindowFrame.h"
#include "KeyboardButton.h"
#include "OnboardingButton.h"
#include "SettingsKeys.h"
#include "ShortcutsController.h"
#include "UserDefaults.h"
#include "ViewKit.h"
#include "VoiceShortcutText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Height of every keycap, and the width of one whose label has at most two characters.
constexpr int kKeycapSize = 60;

// The shortcuts card: no fill, a white rim that fades out towards the bottom.
class ShortcutsCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Paints only the rim, so the blurred and dimmed background shows through the card.
        ViewKit::paintFadingRim(painter, rect());
    }
};

// Black at 0.7 over the HUD material.
class Dimmer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // An opacity of 0.7 becomes alpha qRound(178.5) = 179.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.7))); }
};

QLabel* centredLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // White text with the opacity as its alpha: 0.3 becomes 77, 0.6 becomes 153 and 1.0 becomes
    // 255.
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(255 * opacity)));
    label->setPalette(palette);
    return label;
}

// The voice shortcut as read when the view appears; anything but an array of strings is the
// hold key.
QStringList storedVoiceShortcut()
{
    // A missing value, or one that is not a string array, is passed on as an empty list.
    return UserDefaults::standard().stringArray(SettingsKeys::voiceShortcut).value_or(QStringList{});
}

} // namespace

ReminderView::ReminderView(const QString& formattedVoiceShortcut, const QString& promptShortcutText,
    const QString& holdKeyName, QWidget* parent)
    : QWidget(parent)
    , m_holdKeyName(holdKeyName)
{
    setObjectName(QStringLiteral("reminderView"));
    setAccessibleName(tr("Quillo lives here now"));
    // A dark palette whatever the system theme, because the white labels sit on a dark background.
    setPalette(DarkWindowFrame::darkPalette());
    setMinimumSize(300, 300);

    // Stacked in creation order: the material, the dimmer over it, then the content.
    m_background = new BlurView(BlurView::Material::HudWindow, this);
    m_background->setIntensity(1.0);
    m_dimmer = new Dimmer(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Holds all the content as the stack layout's only item. Created after the dimmer, it is drawn
    // above it.
    auto* layers = new QWidget(this);
    stack->addWidget(layers);

    auto* column = new QVBoxLayout(layers);
    column->setSpacing(20);
    // The title 60 below the top (a 40-high space, then the column's spacing), 60 below the button.
    column->setContentsMargins(16, 40 + column->spacing(), 16, 60);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(0);
    QLabel* title = centredLabel(tr("Quillo lives here now!"), ViewKit::fontTitle(), 1.0, layers);
    title->setObjectName(QStringLiteral("reminderTitle"));
    titleBlock->addWidget(title);
    titleBlock->addWidget(centredLabel(tr("Click for more details"), ViewKit::fontBodyLarge(), 0.3, layers));
    column->addLayout(titleBlock);

    auto* card = new ShortcutsCard(layers);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setSpacing(24);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    // The key the walk-through taught, under the one name every window gives it.
    auto* fixBlock = new QVBoxLayout;
    fixBlock->setSpacing(16);
    // An empty prompt shortcut reads "None" instead of leaving a blank line.
    m_promptText = centredLabel(promptShortcutText.isEmpty() ? tr("None") : promptShortcutText,
        ViewKit::fontBodyLarge(), 1.0, card);
    m_promptText->setObjectName(QStringLiteral("promptShortcutText"));
    QLabel* fixCaption = centredLabel(ShortcutsController::purpose(ShortcutName::popupFixer), ViewKit::fontBodyLarge(),
        0.6, card);
    // Screen readers hear the caption and the shortcut as one name: the popupFixer purpose, ": ",
    // then the shortcut text.
    m_promptText->setAccessibleName(fixCaption->text() + QStringLiteral(": ") + m_promptText->text());
    fixBlock->addWidget(m_promptText);
    fixBlock->addWidget(fixCaption);
    cardColumn->addLayout(fixBlock);

    auto* voiceBlock = new QVBoxLayout;
    voiceBlock->setSpacing(16);
    m_keycapRow = new QWidget(card);
    m_keycaps = new QHBoxLayout(m_keycapRow);
    m_keycaps->setContentsMargins(0, 0, 0, 0);
    m_keycaps->setSpacing(6);
    m_keycaps->setAlignment(Qt::AlignCenter);
    voiceBlock->addWidget(m_keycapRow);
    voiceBlock->addWidget(centredLabel(ShortcutsController::purpose(ShortcutName::holdToTranscribe),
        ViewKit::fontBodyLarge(), 0.6, card));
    cardColumn->addLayout(voiceBlock);
    column->addWidget(card);

    // The expanding spacer takes the spare height, which pushes the Close button down to the
    // bottom margin.
    column->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_close = new OnboardingButton(tr("Close"), QString(), QColor(255, 255, 255, qRound(255 * 0.1)), layers);
    m_close->setAccessibleName(tr("Close"));
    connect(m_close, &QAbstractButton::clicked, this, &ReminderView::closeRequested);
    column->addWidget(m_close);

    // Fills the keycap row from the constructor's text; the first show then rebuilds it from the
    // defaults.
    setFormattedVoiceShortcut(formattedVoiceShortcut);
}

void ReminderView::resizeEvent(QResizeEvent* event)
{
    // The background and dimmer are not in a layout, so they are resized here to cover the whole
    // view.
    m_background->setGeometry(rect());
    m_dimmer->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ReminderView::showEvent(QShowEvent* event)
{
    // The keycaps are rebuilt from the defaults before the base class handles the show.
    setFormattedVoiceShortcut(formatVoiceShortcut(storedVoiceShortcut(), m_holdKeyName));
    QWidget::showEvent(event);
}

void ReminderView::setFormattedVoiceShortcut(const QString& text)
{
    m_formattedVoiceShortcut = text;
    // Deletes each old keycap along with its layout item. takeAt(0) returns null once the layout
    // is empty, which ends the loop.
    while (QLayoutItem* item = m_keycaps->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& label : voiceKeycapLabels(text, m_holdKeyName)) {
        // A key name wider than one glyph gets a keycap as wide as its name.
        const int width = label.size() > 2 ? 2 * kKeycapSize : kKeycapSize;
        // For example, a three-character label gets a 2 × 60 = 120 px keycap, while a one- or
        // two-character label gets 60 px. Every keycap is 60 px high.
        auto* keycap = new KeyboardButton(width, kKeycapSize, true, label, false, m_keycapRow);
        if (label.isEmpty())
            keycap->setAccessibleName(tr("No key"));
        m_keycaps->addWidget(keycap);
        keycap->show(); // the view may be on screen already
    }
}

QStringList ReminderView::keycapLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_keycaps->count(); ++i) {
        // Only KeyboardButton items are read, and each one's iconName is taken as its label.
        if (auto* keycap = qobject_cast<KeyboardButton*>(m_keycaps->itemAt(i)->widget()))
            labels << keycap->iconName();
    }
    return labels;
}

QString ReminderView::promptShortcutText() const { return m_promptText->text(); }
