#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;

// The language chooser: a search field over a list of the languages not chosen yet. Picking a
// row or "Done" ends it; Escape is "Done".
class LanguageListView : public QWidget {
    Q_OBJECT
public:
    LanguageListView(const QList<QPair<QString, QString>>& allLanguages, const QStringList& alreadySelected,
        QWidget* parent = nullptr);

    // Names shown for the current search, in list order.
    QStringList filteredLanguages() const;
    QLineEdit* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* rowFor(const QString& name) const;

signals:
    void languageSelected(const QString& name);
    void finished();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applySearch();

    QList<QPair<QString, QString>> m_languages; // those not already chosen
    QList<QPushButton*> m_rows;
    QLineEdit* m_search;
    QPushButton* m_done;
};
