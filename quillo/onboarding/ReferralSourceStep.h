#pragma once

#include "OnboardingStep.h"

#include <QStringList>

struct OnboardingServices;
class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QScrollArea;
class OnboardingButton;

// "How did you hear about us?": one of six answers, "Other" with a text of the user's own. The
// answer goes on the user's analytics identity and into one event; nothing is stored locally.
class ReferralSourceStep : public OnboardingStepView {
    Q_OBJECT
public:
    explicit ReferralSourceStep(OnboardingServices& services, QWidget* parent = nullptr);

    static const QStringList& sources();

    bool canContinue() const { return m_canContinue; }
    QString selectedSource() const { return m_selected; }
    QAbstractButton* answerButton(const QString& source) const;
    QLineEdit* otherField() const { return m_otherField; }
    OnboardingButton* continueButton() const { return m_continue; }

    void selectSource(const QString& source);
    void submitSource();

private:
    void updateCanContinue();

    OnboardingServices& m_services;
    QString m_selected;
    bool m_canContinue = false;
    QButtonGroup* m_answers;
    QScrollArea* m_scroll;
    QLineEdit* m_otherField;
    OnboardingButton* m_continue;
};
