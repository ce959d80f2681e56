#pragma once

#include "GeneratedTextPreview.h"
#include "TextFixController.h"

#include <QPointer>
#include <optional>

class Analytics;
class AnimatedContextView;
class CloseButton;
class CopyButton;
class CustomPromptView;
class ModernChatInput;
class Paster;
class PromptListModel;
class PromptListView;
class QLabel;
class QVBoxLayout;
class SearchFieldView;
class SuggestionView;

// What the picker's content asks of its controller.
class SuggestionActions {
public:
    virtual ~SuggestionActions() = default;
    // Starts a fix of `text` with the instruction; in reply mode the answer or the failure notice
    // comes back through the callbacks.
    virtual void triggerFix(const SuggestionView& view, const QString& text, const QString& instruction,
        bool isReplyMode, TextFixController::Completion completion, TextFixController::Failure failure) = 0;
    // Closes the panel that shows this view (never another picker's).
    virtual void closePanelOf(const SuggestionView& view) = 0;
};
class SuggestionViewModel;
class UserDefaults;
class WindowSystem;

// The prompt picker's content. Picking mode (text was selected): a search field over the prompt
// list and key hints; running a prompt hands the text and the instruction to the fix and closes
// the panel. Reply mode (nothing selected): a message field; the reply comes back into an
// editable preview with a copy button.
class SuggestionView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Paster* paster = nullptr;                       // takes the copies; none: nothing is copied
        Analytics* analytics = nullptr;                 // default: Analytics::shared()
        GeneratedTextPreview::EditorFactory makeEditor; // default: the web editor
        QString sourceAppName;                          // "Connected to ..."; empty: left out
        UserDefaults* defaults = nullptr;               // default: the standard defaults
        WindowSystem* windows = nullptr;                // the default web editor's keyboard moves; may be null
    };

    // `actions` may be null: nothing runs and nothing closes then.
    SuggestionView(const QString& searchText, const QString& selectedText, bool isReplyMode, SuggestionActions* actions,
        Options options, QWidget* parent = nullptr);
    ~SuggestionView() override;

    bool isReplyMode() const { return m_replyMode; }
    QString selectedText() const { return m_selectedText; }
    QString searchText() const { return m_searchText; }
    SuggestionViewModel* viewModel() const { return m_viewModel; }
    bool showInput() const { return m_showInput; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> generatedText() const { return m_generatedText; }
    QString editableGeneratedText() const { return m_editableGeneratedText; }

    SearchFieldView* searchField() const { return m_searchField; }
    ModernChatInput* chatInput() const { return m_chatInput; }
    GeneratedTextPreview* preview() const { return m_preview; }
    CopyButton* copyButton() const { return m_copyButton; }
    // The prompts the search keeps; hidden while none does and the custom-instruction row shows.
    PromptListView* promptList() const { return m_list; }
    PromptListModel* promptModel() const { return m_model; }
    CustomPromptView* customPromptView() const { return m_customPrompt; }

    // The material's outline in the window's pixels at `scale`, for panels that must be cut to it
    // (no compositing).
    QRegion shape(qreal scale = 1) const;

    void runSuggestion(int index);
    void sendReplyMessage();
    void showGeneratedText(const QString& text);
    void showFailure(const QString& notice);

signals:
    // Its field holds the focus and the picker's keys (Return, Escape, Up, Down) work from now on.
    void takingKeys();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPicking(QVBoxLayout* card);
    void buildReply(QVBoxLayout* card);
    void buildFooter(QVBoxLayout* card);
    void showRowsOrCustomPrompt();
    void updateSelection();
    void scrollToSelection();
    void onSearchTextChanged(const QString& text);
    void runInstruction(const QString& instruction);
    void copyAndClose(const QString& text);
    void updateReplyState();
    void takeFocus();

    void closePanel();

    SuggestionActions* m_actions;
    Options m_options;
    bool m_replyMode;
    QString m_searchText;
    QString m_selectedText;
    SuggestionViewModel* m_viewModel;
    std::optional<QString> m_generatedText;
    QString m_editableGeneratedText;
    bool m_showInput = true;
    bool m_loading = false;

    QWidget* m_card = nullptr;
    QWidget* m_footer = nullptr;
    SearchFieldView* m_searchField = nullptr;
    PromptListModel* m_model = nullptr;
    PromptListView* m_list = nullptr;
    QWidget* m_customHost = nullptr;
    CustomPromptView* m_customPrompt = nullptr;
    QWidget* m_previewSection = nullptr;
    GeneratedTextPreview* m_preview = nullptr;
    CopyButton* m_copyButton = nullptr;
    QWidget* m_inputSection = nullptr;
    ModernChatInput* m_chatInput = nullptr;
};
