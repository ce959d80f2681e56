#include "DashboardView.h"

#include "BlurView.h"
#include "DashboardViewModel.h"
#include "FlowLayout.h"
#include "KeyboardButton.h"
#include "SettingsKeys.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "UserDefaults.h"
#include "VoiceKeyChoice.h"
#include "ViewKit.h"

#include <QEvent>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int keycapSize = 80;
// The body size the design's text sizes are relative to: a larger desktop font scales them all.
constexpr qreal designBodyPixels = 13.0;

// A card: white at 3 % on the dark window, with 8 px corners.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, QColor(255, 255, 255, 8));
    }
};

// Black at 95 % over the window's own 50 %, then the HUD material at 30 % (a lowered child).
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_blur(new BlurView(BlurView::Material::HudWindow, this))
    {
        m_blur->setIntensity(0.3);
        m_blur->lower();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        m_blur->setGeometry(rect());
        QWidget::resizeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
        painter.fillRect(rect(), QColor(0, 0, 0, 242));
    }

private:
    BlurView* m_blur;
};

// Opaque dark colours for the always-shown scroll bar: drawn from the window's dark palette (its
// buttons a translucent white) it came out as a light strip beside the content.
QPalette scrollBarPalette()
{
    QPalette bar;
    bar.setColor(QPalette::Window, QColor(20, 20, 22));
    bar.setColor(QPalette::Base, QColor(20, 20, 22));
    bar.setColor(QPalette::Button, QColor(58, 58, 62));
    bar.setColor(QPalette::WindowText, QColor(200, 200, 200));
    bar.setColor(QPalette::ButtonText, QColor(200, 200, 200));
    bar.setColor(QPalette::Light, QColor(80, 80, 84));
    bar.setColor(QPalette::Midlight, QColor(70, 70, 74));
    bar.setColor(QPalette::Mid, QColor(40, 40, 44));
    bar.setColor(QPalette::Dark, QColor(30, 30, 32));
    bar.setColor(QPalette::Shadow, QColor(0, 0, 0));
    return bar;
}

// Keeps the keyboard focus so the arrow keys scroll; the application's focus ring lies in its margin.
class FocusScrollArea : public QScrollArea {
public:
    FocusScrollArea() { setViewportMargins(2, 2, 2, 2); }
};

// One keycap per stored symbol, in the words of a PC keyboard: ⌥ is "Alt", "fn" the hold key; a
// symbol that names no key is shown as it is.
QStringList keycaps(const QStringList& symbols, const QString& holdKeyName)
{
    QStringList caps;
    for (const QString& symbol : symbols) {
        if (const auto modifier = ShortcutSymbols::modifierForSymbol(symbol))
            caps << ShortcutSymbols::modifierName(*modifier);
        else if (symbol == ShortcutSymbols::Fn)
            caps << holdKeyName;
        else if (const auto key = ShortcutSymbols::keyForToken(symbol))
            caps << ShortcutSymbols::keyName(*key);
        else
            caps << symbol;
    }
    return caps;
}

} // namespace

QString ordinalString(qint64 n)
{
    // C++ remainders take the sign of n, so no negative number matches a special suffix.
    const qint64 r10 = n % 10;
    const qint64 r100 = n % 100;
    QString suffix = QStringLiteral("th");
    if (r10 == 3 && r100 != 13)
        suffix = QStringLiteral("rd");
    else if (r10 == 2 && r100 != 12)
        suffix = QStringLiteral("nd");
    else if (r10 == 1 && r100 != 11)
        suffix = QStringLiteral("st");
    return QString::number(n) + suffix;
}

DashboardView::DashboardView(DashboardViewModel* model, const UserDefaults& defaults, const QString& holdKeyName,
    QWidget* parent)
    : DarkWindowFrame(nullptr, parent)
    , m_model(model)
    , m_fontScale(qMax<qreal>(1.0, QFontInfo(font()).pixelSize() / designBodyPixels))
{
    m_model->setParent(this);
    setObjectName(QStringLiteral("dashboardWindow"));
    setAccessibleName(tr("Quillo dashboard"));
    // Only the close button: the window has nothing to gain from being minimised or zoomed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(defaultSize);
    resize(defaultSize);
    setContent(buildContent(defaults, holdKeyName));
}

QList<DashboardView::KeyGroup> DashboardView::keyGroups(const UserDefaults& defaults, const QString& holdKeyName)
{
    QList<KeyGroup> groups;
    if (const std::optional<QStringList> picker = defaults.stringArray(SettingsKeys::customShortcut))
        groups.append({ShortcutsController::purpose(ShortcutName::popupFixer), keycaps(*picker, holdKeyName)});
    const QString voice = ShortcutsController::purpose(ShortcutName::holdToTranscribe);
    if (VoiceKeyChoice::holdKeyEnabled(defaults))
        groups.append({voice, {holdKeyName}});
    else if (const std::optional<QStringList> shortcut = defaults.stringArray(SettingsKeys::voiceShortcut))
        groups.append({voice, keycaps(*shortcut, holdKeyName)});
    return groups;
}

QLabel* DashboardView::label(const QString& text, int pixelSize, bool bold, bool dimmed) const
{
    auto* label = new QLabel(text);
    label->setFont(ViewKit::systemFont(qRound(pixelSize * m_fontScale), bold ? QFont::Bold : QFont::Normal));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    if (dimmed) {
        QPalette palette = darkPalette();
        QColor faded = palette.color(QPalette::WindowText);
        faded.setAlphaF(0.6);
        palette.setColor(QPalette::WindowText, faded);
        label->setPalette(palette);
    }
    return label;
}

QWidget* DashboardView::buildContent(const UserDefaults& defaults, const QString& holdKeyName)
{
    auto* backdrop = new Backdrop;
    auto* backdropLayout = new QVBoxLayout(backdrop);
    backdropLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new FocusScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setAccessibleName(tr("Dashboard"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar only when there is something to scroll (a large font).
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->verticalScrollBar()->setPalette(scrollBarPalette());
    backdropLayout->addWidget(scroll);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);

    QLabel* title = label(tr("Welcome to Quillo!"), 32, true, false);
    title->setObjectName(QStringLiteral("dashboardTitle"));
    layout->addWidget(title);
    layout->addWidget(
        label(tr("Start dictating by holding %1 or your custom shortcut").arg(holdKeyName), 16, false, true));

    const DashboardStats& stats = m_model->stats();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(statCard(QStringLiteral("Current Streak"),
                        ordinalString(stats.weeklyStreak) + QStringLiteral(" week"),
                        QStringLiteral("Use Quillo 3 times a week to maintain streak")),
        0, 0);
    grid->addWidget(statCard(QStringLiteral("Words Dictated"),
                        QString::number(stats.totalWordsDictated) + QStringLiteral(" \U0001F3AF"),
                        QStringLiteral("Words transcribed with Quillo")),
        0, 1);
    layout->addLayout(grid);
    layout->addWidget(shortcutsCard(keyGroups(defaults, holdKeyName)));
    layout->addStretch(1);

    scroll->setWidget(column);
    // The area gives its widget the window colour; the backdrop shows through instead.
    column->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return backdrop;
}

QWidget* DashboardView::statCard(const QString& title, const QString& value, const QString& subtitle) const
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("statCard"));
    card->setAccessibleName(title + QStringLiteral(": ") + value);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(label(title, 14, false, true));
    QLabel* shown = label(value, 24, true, false);
    shown->setObjectName(QStringLiteral("statValue"));
    layout->addWidget(shown);
    layout->addWidget(label(subtitle, 14, false, true));
    layout->addStretch(1);
    return card;
}

QWidget* DashboardView::shortcutsCard(const QList<KeyGroup>& groups) const
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("shortcutsCard"));
    card->setAccessibleName(tr("Shortcuts"));
    // The groups wrap onto a second line rather than run off the side (long key names, a large font).
    auto* row = new HFlowLayout({.itemSpacing = 24, .lineSpacing = 16});
    card->setLayout(row);
    row->setContentsMargins(24, 24, 24, 24);
    for (const KeyGroup& group : groups) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("keyGroup"));
        box->setAccessibleName(group.label + QStringLiteral(": ") + group.keys.join(QLatin1Char('+')));
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* keys = new QHBoxLayout;
        keys->setSpacing(8);
        // Square caps, as in the rest of the application; a long name ("Right Ctrl") is drawn smaller.
        for (const QString& key : group.keys)
            keys->addWidget(new KeyboardButton(keycapSize, keycapSize, true, key, false));
        keys->addStretch(1);
        stack->addLayout(keys);
        QLabel* name = label(group.label, 14, false, false);
        name->setWordWrap(false); // a few words: wrapping them under a single cap would only cut them
        stack->addWidget(name);
        row->addWidget(box);
    }
    return card;
}
