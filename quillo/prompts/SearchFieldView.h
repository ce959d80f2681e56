#pragma once

#include <QWidget>

class QLineEdit;
class SuggestionViewModel;

// The picker's search field, which also owns the picking-mode keyboard: shortly after it shows it
// takes the focus and watches the keys (Return, Escape, Up, Down); every other key types.
class SearchFieldView : public QWidget {
    Q_OBJECT
public:
    SearchFieldView(SuggestionViewModel* viewModel, bool isReplyMode, QWidget* parent = nullptr);

    QString searchText() const;
    void setSearchText(const QString& text);
    QLineEdit* lineEdit() const { return m_field; }
    bool isMonitoring() const { return m_monitoring; }
    // `other` (the prompt list) answers the same keys as the field while it has the keyboard:
    // Up and Down choose, Return runs, Escape closes.
    void shareKeysWith(QWidget* other);

signals:
    void searchTextChanged(const QString& text);
    // Return: run a fix with this instruction (the panel closes afterwards).
    void runInstruction(const QString& instruction);
    // Return or Escape: close the panel once the key handler returned.
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void installKeyMonitor();
    void removeKeyMonitor();
    bool handleKeyDown(int key);

    SuggestionViewModel* m_viewModel;
    bool m_replyMode;
    QLineEdit* m_field;
    bool m_monitoring = false;
    QWidget* m_sharing = nullptr;
};
