#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

// The icon chooser: a searchable grid of the bundled symbols. Arrow keys move in the grid, Return
// or a double click chooses, Escape leaves the icon as it was. Opened as a sheet of the prompt
// editor (window-modal, not blocking).
class SymbolPickerDialog : public QDialog {
    Q_OBJECT
public:
    SymbolPickerDialog(const QString& currentSymbol, QWidget* parent = nullptr);

    // The chosen name, once accepted; empty while nothing is chosen.
    QString selectedSymbol() const;
    QLineEdit* searchField() const { return m_search; }
    QListWidget* grid() const { return m_grid; }
    // The names shown for a search: those that contain it, dots counting as spaces.
    static QStringList matching(const QStringList& names, const QString& search);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(const QString& search);
    void updateChooseButton();

    QString m_current;
    QLineEdit* m_search;
    QListWidget* m_grid;
    QPushButton* m_choose;
};
