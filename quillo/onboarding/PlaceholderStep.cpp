/*
 * Builds a page with only a title and a Continue button; clicking the button moves the onboarding
 * on to its next step.
 */
#include "PlaceholderStep.h"

#include "OnboardingButton.h"
#include "OnboardingStyle.h"
#include "ViewKit.h"

#include <QVBoxLayout>

PlaceholderStep::PlaceholderStep(const QString& title, QWidget* parent)
    : OnboardingStepView(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretches above and below the title centre it and push the button to the bottom.
    column->addStretch();
    column->addWidget(OnboardingStyle::label(title, ViewKit::fontTitle()));
    column->addStretch();
    auto* next = new OnboardingButton(tr("Continue"), QString(), QColor(255, 255, 255, 26));
    next->setAccessibleName(tr("Continue"));
    column->addWidget(next);
    connect(next, &QAbstractButton::clicked, this, [this] { moveToNextStep(); });
}
