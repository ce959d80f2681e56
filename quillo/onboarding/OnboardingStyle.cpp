#include "OnboardingStyle.h"

#include "ViewKit.h"

#include <QLabel>
#include <QLineEdit>

namespace OnboardingStyle {

QColor accentGreen() { return ViewKit::colorFromHex(QStringLiteral("65C466")); }

QLabel* label(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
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
                                        " padding: 0 12px; }")
        + ViewKit::focusFrameStyle(QStringLiteral("QLineEdit"), 8));
    return field;
}

} // namespace OnboardingStyle
