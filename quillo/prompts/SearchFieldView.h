#pragma once

#include <QPointer>
#include <QWidget>

class PromptListView;
class QKeyEvent;
class QLineEdit;
class SuggestionViewModel;

// The picker's search field, which also owns the picking-mode keyboard: shortly after it shows it
// takes the focus and watches the keys (Return, Escape, the moves) wherever the focus is in the
// picker; every other key types into the field, also when pressed elsewhere in the picker.
class SearchFieldView : public QWidget {
    Q_OBJECT
public:
    SearchFieldView(SuggestionViewModel* viewModel, bool isReplyMode, QWidget* parent = nullptr);

    QString searchText() const;
    void setSearchText(const QString& text);
    QLineEdit* lineEdit() const { return m_field; }
    bool isMonitoring() const { return m_monitoring; }
    // The keys hold in every control of `picker`, the prompt list included: the moves choose in the
    // picker's model (the list shows only that choice), Return runs, Escape closes, and what types
    // text goes to the field. `list` tells how many rows a page key moves.
    void watchKeysIn(QWidget* picker, PromptListView* list);

signals:
    void searchTextChanged(const QString& text);
    // Return: run a fix with this instruction (the panel closes afterwards).
    void runInstruction(const QString& instruction);
    // Return or Escape: close the panel once the key handler returned.
    void closeRequested();
    // The field holds the focus and the picker's keys are handled from now on.
    void listening();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void installKeyMonitor();
    void removeKeyMonitor();
    bool handleKeyDown(QWidget* target, QKeyEvent* key);
    QList<QWidget*> watchedWidgets() const;

    SuggestionViewModel* m_viewModel;
    bool m_replyMode;
    QLineEdit* m_field;
    bool m_monitoring = false;
    QPointer<QWidget> m_picker;
    QPointer<PromptListView> m_list;
    QList<QPointer<QWidget>> m_watched;
};
