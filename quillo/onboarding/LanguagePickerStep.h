#pragma once

#include "OnboardingStep.h"

#include <QList>
#include <QPair>
#include <QStringList>

struct OnboardingServices;
class HFlow;
class LanguageListView;
class OnboardingButton;
class QLineEdit;
class QPushButton;

// The last page: first and last name and up to five languages the user speaks. Continue stores
// the profile, tells the analytics identity about it and completes the onboarding. It always
// starts empty with English chosen; nothing stored is read back.
class LanguagePickerStep : public OnboardingStepView {
    Q_OBJECT
public:
    static constexpr int maximumLanguages = 5;

    explicit LanguagePickerStep(OnboardingServices& services, QWidget* parent = nullptr);

    // The chooser's list: the table's (code, name) pairs sorted by name, code points compared.
    static QList<QPair<QString, QString>> chooserLanguages();

    QStringList selectedLanguages() const { return m_languages; }
    bool canContinue() const;
    void addLanguage(const QString& name);
    void removeLanguage(const QString& name);
    void saveProfile();

    QLineEdit* firstNameField() const { return m_firstName; }
    QLineEdit* lastNameField() const { return m_lastName; }
    QPushButton* addButton() const { return m_add; }
    OnboardingButton* continueButton() const { return m_continue; }
    // The chooser while it is open, else null.
    LanguageListView* chooser() const { return m_chooser; }
    void showChooser();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChips();
    void updateContinue();
    void closeChooser();

    OnboardingServices& m_services;
    QStringList m_languages{QStringLiteral("English")};
    QWidget* m_content;
    QLineEdit* m_firstName;
    QLineEdit* m_lastName;
    HFlow* m_flow;
    QPushButton* m_add;
    OnboardingButton* m_continue;
    LanguageListView* m_chooser = nullptr;
};
