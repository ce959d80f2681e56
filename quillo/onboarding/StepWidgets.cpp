#include "StepWidgets.h"

#include "OnboardingButton.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QLabel>
#include <QPushButton>

namespace StepWidgets {

namespace {

QLabel* centredLabel(QWidget* parent, const QFont& font, qreal opacity)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1);").arg(qRound(255 * opacity)));
    return label;
}

} // namespace

QLabel* icon(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(64);
    return label;
}

void setIcon(QLabel* label, const QString& symbolName, const QColor& color)
{
    label->setPixmap(SymbolIcons::pixmap(symbolName, color, 64, label->devicePixelRatioF()));
    label->setObjectName(symbolName); // which symbol shows, for tests and style sheets
}

QLabel* title(QWidget* parent) { return centredLabel(parent, ViewKit::fontTitle(), 1.0); }

QLabel* subtitle(QWidget* parent) { return centredLabel(parent, ViewKit::fontBodyLarge(), 0.3); }

QLabel* explanation(QWidget* parent)
{
    QFont font = parent ? parent->font() : QFont();
    font.setPixelSize(qMax(14, QFontInfo(font).pixelSize()));
    return centredLabel(parent, font, 0.6);
}

OnboardingButton* button(const QString& title, QWidget* parent)
{
    return new OnboardingButton(title, QString(), QColor(255, 255, 255, qRound(255 * 0.1)), parent);
}

QWidget* linkButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(qMax(14, QFontInfo(font).pixelSize()));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #0A84FF; border: 1px solid transparent; "
                                         "border-radius: 6px; padding: 4px 10px; }"
                                         "QPushButton:focus { border-color: white; }"));
    return button;
}

} // namespace StepWidgets
