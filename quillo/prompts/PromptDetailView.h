#pragma once

#include "SymbolPickerDialog.h"
#include "UserPrompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class PromptDescriptionEditor;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UserPromptsManager;

// One prompt in the prompt editor: title, icon and instruction, with Save and Delete. Edits go to
// the store's list at once (the window's working copy) and are stored only by Save. A detail whose
// prompt left the list keeps its last value: Save then adds it again at the end.
class PromptDetailView : public QWidget {
    Q_OBJECT
public:
    PromptDetailView(UserPromptsManager& promptsManager, const UserPrompt& prompt, QWidget* parent = nullptr);

    const UserPrompt& prompt() const { return m_prompt; }

    // Save: the prompt into the list (replaced, or appended when it is gone), then the whole list
    // is stored and "Saved!" shows for a while once it is on disk; a failed write says so instead
    // (and stays until the next save).
    void savePrompt();
    // Delete, asked first; deletePrompt() is the confirmed step.
    void requestDelete();
    void deletePrompt();
    void chooseIcon();
    // Puts the keyboard in the instruction editor once the detail is on screen.
    void focusDescriptionSoon();

    QLineEdit* titleField() const { return m_title; }
    QToolButton* iconButton() const { return m_icon; }
    PromptDescriptionEditor* descriptionEditor() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* deleteButton() const { return m_delete; }
    bool isShowingSuccess() const;
    bool isShowingFailure() const;
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    SymbolPickerDialog* symbolPicker() const { return m_picker; }

signals:
    // The detail closed itself (after a delete).
    void dismissed();

private:
    // The row binding's write: replaces the prompt with this id in the list; never stores.
    void write(const UserPrompt& value);
    void refreshIcon();
    void refreshButtons();
    // Saved!, or what could not be written (`unwritten` names the files).
    void showSaveResult(const QString& unwritten);

    UserPromptsManager& m_promptsManager;
    UserPrompt m_prompt;
    QLineEdit* m_title;
    QToolButton* m_icon;
    PromptDescriptionEditor* m_description;
    QPushButton* m_delete;
    QWidget* m_saved;
    QLabel* m_notSaved;
    QLabel* m_titleHint;
    QPushButton* m_save;
    bool m_isSaving = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<SymbolPickerDialog> m_picker;
};
