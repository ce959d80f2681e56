#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VocabularyManager;

// The "Vocabulary" window's content: a field to add a word and the list of words, each with a
// button that deletes it. It keeps its own store, loaded when the view is made.
class VocabularyView : public QWidget {
    Q_OBJECT
public:
    explicit VocabularyView(QWidget* parent = nullptr);
    explicit VocabularyView(VocabularyManager* manager, QWidget* parent = nullptr);

    VocabularyManager* vocabularyManager() const { return m_manager; }
    QLineEdit* inputField() const { return m_field; }
    QPushButton* addButton() const { return m_addButton; }
    // "Not saved…" under the field while the last change could not be written.
    QLabel* saveFailureLabel() const { return m_notSaved; }

    // Adds the field's text unchanged (blanks included); an empty field adds nothing.
    void addNewWord();
    void deleteWord(const QString& id);

private:
    void rebuildRows();
    void updateButton();

    VocabularyManager* m_manager;
    QLineEdit* m_field = nullptr;
    QPushButton* m_addButton = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_notSaved = nullptr;
};
