#include "SuggestionView.h"

#include "ModernChatInput.h"
#include "PickerViews.h"
#include "PromptListModel.h"
#include "PromptListView.h"
#include "SearchFieldView.h"
#include "SuggestionViewModel.h"
#include "UserPromptsManager.h"
#include "Paster.h"
#include "Analytics.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "FloatingPanel.h"
#include "ViewKit.h"
#include "Logging.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>


namespace {

constexpr qreal kCornerRadius = 16.0;
constexpr int kReplyWidth = 400;
constexpr int kReplyInputHeight = 120;
constexpr int kReplyDoneHeight = 250;

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, qRound(255 * 0.1 * 0.3 * 3)));
    line->setPalette(palette);
    return line;
}

QLabel* grayLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ViewKit::systemFont(pixelSize));
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(142, 142, 147));
    label->setPalette(palette);
    return label;
}

} // namespace

SuggestionView::SuggestionView(const QString& searchText, const QString& selectedText, bool isReplyMode,
    SuggestionActions* actions, Options options, QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
    , m_options(std::move(options))
    , m_replyMode(isReplyMode)
    , m_searchText(searchText)
    , m_selectedText(selectedText)
    , m_viewModel(
          new SuggestionViewModel(m_options.defaults ? *m_options.defaults : UserDefaults::standard(), QString(), this))
{
    if (!m_options.makeEditor)
        m_options.makeEditor = GeneratedTextPreview::defaultEditorFactory(m_options.windows);
    setAttribute(Qt::WA_TranslucentBackground);
    // Holds the keys while no control does (reply mode waiting for its answer); never a Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    // Unnamed: its window is named ("Prompt picker", "Reply"), and the list and the reply's text
    // inside it have names of their own.

    auto* outer = new QVBoxLayout(this);
    // Picking mode keeps a margin around the material; reply mode fills its fixed frame.
    outer->setContentsMargins(m_replyMode ? QMargins() : QMargins(10, 10, 10, 0));
    m_card = new QWidget(this);
    m_card->setAttribute(Qt::WA_TranslucentBackground);
    outer->addWidget(m_card);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    if (m_replyMode)
        buildReply(card);
    else
        buildPicking(card);
    buildFooter(card);
    if (m_replyMode)
        updateReplyState();
}

SuggestionView::~SuggestionView() = default;

void SuggestionView::buildPicking(QVBoxLayout* card)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 7, 5, 0);
    header->setSpacing(4);
    m_searchField = new SearchFieldView(m_viewModel, false, m_card);
    m_searchField->setSearchText(m_searchText);
    auto* close = new CloseButton(m_card);
    header->addWidget(m_searchField, 1);
    header->addWidget(close, 0, Qt::AlignVCenter);
    card->addLayout(header);
    connect(close, &CloseButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { closePanel(); }); });

    m_model = new PromptListModel(m_viewModel, this);
    m_list = new PromptListView(m_card);
    m_list->setModel(m_model);
    card->addWidget(m_list, 1);
    m_searchField->watchKeysIn(this, m_list);
    // The model's choice is the one choice: whatever else selects a row in the list (a screen
    // reader's action, a key the picker leaves to the list) chooses it in the model, and the list
    // never shows a row the model has not chosen.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        if (rows.size() == 1 && rows.first().row() != m_viewModel->selectedIndex())
            m_viewModel->setSelectedIndex(rows.first().row());
        else if (rows.size() != 1)
            updateSelection();
    });
    connect(m_list, &PromptListView::rowTapped, this, [this](int row) {
        m_viewModel->setSelectedIndex(row);
        runSuggestion(row);
    });
    // Scrolled away, the choice would run on Return unseen: it moves to the nearest row in view.
    connect(m_list, &PromptListView::wheelScrolled, this, [this] {
        const int shown = m_list->shownRowNearest(m_viewModel->selectedIndex());
        if (shown >= 0)
            m_viewModel->chooseShownRow(shown);
    });
    m_customHost = new QWidget(m_card);
    auto* custom = new QVBoxLayout(m_customHost);
    custom->setContentsMargins(PromptListView::margins);
    m_customPrompt = new CustomPromptView(false, m_customHost);
    custom->addWidget(m_customPrompt);
    card->addWidget(m_customHost, 1);

    connect(m_searchField, &SearchFieldView::searchTextChanged, this, &SuggestionView::onSearchTextChanged);
    connect(m_searchField, &SearchFieldView::runInstruction, this, &SuggestionView::runInstruction);
    connect(m_searchField, &SearchFieldView::closeRequested, this, [this] { closePanel(); });
    connect(m_searchField, &SearchFieldView::listening, this, &SuggestionView::takingKeys);
    connect(m_viewModel, &SuggestionViewModel::selectedIndexChanged, this, &SuggestionView::updateSelection);
    connect(m_viewModel, &SuggestionViewModel::scrollToSelectedIndex, this, &SuggestionView::scrollToSelection);
    showRowsOrCustomPrompt();
    updateSelection();
}

void SuggestionView::buildReply(QVBoxLayout* card)
{
    card->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 0);
    if (!m_options.sourceAppName.isEmpty())
        header->addWidget(grayLabel(QStringLiteral("Connected to ") + m_options.sourceAppName, 10, m_card), 1);
    else
        header->addStretch(1);
    auto* close = new CloseButton(m_card);
    header->addWidget(close);
    card->addLayout(header);
    connect(close, &CloseButton::clicked, this, [this] { closePanel(); });

    m_previewSection = new QWidget(m_card);
    auto* preview = new QVBoxLayout(m_previewSection);
    preview->setContentsMargins(12, 0, 12, 0);
    preview->setSpacing(12);
    m_preview = new GeneratedTextPreview(m_options.makeEditor, m_previewSection);
    m_copyButton = new CopyButton(m_previewSection);
    preview->addWidget(m_preview, 1);
    preview->addWidget(m_copyButton, 0, Qt::AlignHCenter);
    card->addWidget(m_previewSection, 1);
    connect(m_preview, &GeneratedTextPreview::textDidChange, this, [this](const QString& text) {
        m_editableGeneratedText = text;
        m_copyButton->setTextToCopy(text);
    });
    connect(m_preview, &GeneratedTextPreview::copyText, this, &SuggestionView::copyAndClose);
    // Escape inside the editor (the web editor's keys never reach this view) closes as here.
    connect(m_preview, &GeneratedTextPreview::escapePressed, this, [this] { closePanel(); });
    connect(m_copyButton, &CopyButton::copyRequested, this, &SuggestionView::copyAndClose);

    m_inputSection = new QWidget(m_card);
    auto* input = new QVBoxLayout(m_inputSection);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(0);
    input->addWidget(divider(m_inputSection));
    m_chatInput = new ModernChatInput(m_inputSection);
    input->addWidget(m_chatInput);
    card->addWidget(m_inputSection);
    card->addStretch(0);
    // The message never filters the list: it is the instruction of the reply.
    connect(m_chatInput, &ModernChatInput::textChanged, this, [this](const QString& text) { m_searchText = text; });
    connect(m_chatInput, &ModernChatInput::submitted, this, &SuggestionView::sendReplyMessage);
}

void SuggestionView::buildFooter(QVBoxLayout* card)
{
    m_footer = new QWidget(m_card);
    auto* footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(divider(m_footer));
    if (!m_replyMode) {
        auto* hints = new QHBoxLayout;
        hints->setContentsMargins(12, 4, 12, 4);
        hints->setSpacing(12);
        hints->addStretch(1);
        hints->addWidget(new KeyboardShortcutHint(QStringLiteral("ESC"), QStringLiteral("hide"), m_footer));
        hints->addWidget(new KeyboardShortcutHint(QStringLiteral("↑↓"), QStringLiteral("nav"), m_footer));
        hints->addWidget(new KeyboardShortcutHint(QStringLiteral("↵"), QStringLiteral("run"), m_footer));
        footer->addLayout(hints);
    } else if (!m_options.sourceAppName.isEmpty()) {
        footer->addWidget(new AnimatedContextView(m_options.sourceAppName, 0.7, true, m_footer));
    }
    card->addWidget(m_footer);
}

void SuggestionView::showRowsOrCustomPrompt()
{
    const bool none = m_model->rowCount() == 0;
    if (none)
        m_customPrompt->setCustomPrompt(m_searchText);
    m_list->setVisible(!none);
    m_customHost->setVisible(none);
}

void SuggestionView::updateSelection()
{
    const QModelIndex selected = m_model->index(m_viewModel->selectedIndex(), 0);
    // Selected, and current only while the list has the keyboard: a list's current row reads as
    // focused to a screen reader even while the search field holds the keyboard.
    if (selected.isValid() && m_list->hasFocus())
        m_list->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    else if (selected.isValid())
        m_list->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
}

void SuggestionView::scrollToSelection()
{
    updateSelection();
    m_list->scrollToRow(m_viewModel->selectedIndex());
}

void SuggestionView::onSearchTextChanged(const QString& text)
{
    m_searchText = text;
    m_viewModel->setSearchText(text); // the list model follows
    showRowsOrCustomPrompt();
    m_viewModel->setSelectedIndex(0);
}

void SuggestionView::runInstruction(const QString& instruction)
{
    if (m_actions)
        m_actions->triggerFix(*this, m_selectedText, instruction, false, {}, {});
}

void SuggestionView::runSuggestion(int index)
{
    const QStringList& titles = m_viewModel->filteredSuggestions();
    if (index < 0 || index >= titles.size())
        return;
    const std::optional<UserPrompt> prompt = m_viewModel->userPromptsManager().promptWithTitle(titles.at(index));
    if (!prompt)
        return;
    runInstruction(prompt->description);
    closePanel();
}

void SuggestionView::sendReplyMessage()
{
    // Nothing is pasted in reply mode: the picker keeps the keyboard for the copy that follows.
    m_showInput = false;
    m_loading = true;
    m_preview->setLoading(true);
    updateReplyState();
    // The message field is gone: the view holds the keys (Escape, Tab) until the reply is there.
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
    if (!m_actions)
        return;
    QPointer<SuggestionView> self(this);
    m_actions->triggerFix(
        *this, m_selectedText, m_searchText, true,
        [self](const QString& text) {
        if (self)
            self->showGeneratedText(text);
        },
        [self](const QString& notice) {
        if (self)
            self->showFailure(notice);
    });
}

void SuggestionView::showGeneratedText(const QString& text)
{
    m_generatedText = text;
    m_editableGeneratedText = text;
    m_loading = false;
    m_preview->setText(text);
    m_copyButton->setTextToCopy(text);
    qCInfo(lcPrompts) << "GENERATED TEXT:" << text.size() << "characters";
    // The panel at its final size first, laid out now: the editor shows at its own final size,
    // not at the waiting one to grow a moment later.
    updateReplyState();
    if (QWidget* panel = window(); panel != this && panel->layout())
        panel->layout()->activate();
    if (layout())
        layout()->activate();
    m_preview->setLoading(false);
    if (isVisible())
        m_preview->focusEditor();
}

void SuggestionView::showFailure(const QString& notice)
{
    // The message field comes back, so that the user can try again.
    m_loading = false;
    m_showInput = true;
    m_preview->setFailure(notice);
    updateReplyState();
    m_previewSection->setVisible(true);
    m_copyButton->setVisible(false);
    setFixedSize(kReplyWidth, kReplyInputHeight + 60);
}

void SuggestionView::updateReplyState()
{
    m_previewSection->setVisible(m_generatedText.has_value() || m_loading);
    m_copyButton->setVisible(!m_loading && m_generatedText.has_value());
    m_inputSection->setVisible(m_showInput);
    setFixedSize(kReplyWidth, m_generatedText ? kReplyDoneHeight : kReplyInputHeight);
    if (m_showInput && isVisible())
        QTimer::singleShot(Timings::current().fieldFocusDelayMs, m_chatInput,
            [this] { m_chatInput->lineEdit()->setFocus(); });
}

void SuggestionView::copyAndClose(const QString& text)
{
    if (m_options.paster)
        m_options.paster->copyToClipboard(text);
    QTimer::singleShot(0, this, [this] { closePanel(); });
}

void SuggestionView::keyPressEvent(QKeyEvent* event)
{
    // Whatever holds the focus inside the picker: Escape closes it, in reply mode as in picking.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SuggestionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    (m_options.analytics ? *m_options.analytics : Analytics::shared()).capture(QStringLiteral("Show popup"));
    takeFocus();
    QTimer::singleShot(Timings::current().pickerFocusRepeatMs, this, &SuggestionView::takeFocus);
}

void SuggestionView::takeFocus()
{
    if (!isVisible())
        return;
    if (QWidget* top = window())
        top->activateWindow();
    if (m_searchField) {
        m_searchField->lineEdit()->setFocus(Qt::ActiveWindowFocusReason);
    } else if (m_chatInput && m_showInput) {
        m_chatInput->lineEdit()->setFocus(Qt::ActiveWindowFocusReason);
        emit takingKeys(); // the message field handles its keys itself
    }
}

QRegion SuggestionView::shape(qreal scale) const
{
    const QRectF card = QRectF(m_card->geometry().translated(mapTo(window(), QPoint(0, 0))));
    return FloatingPanel::roundedRegion(QRectF(card.topLeft() * scale, card.size() * scale).toRect(),
        kCornerRadius * scale);
}

void SuggestionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cardRect = QRectF(m_card->geometry());
    QPainterPath shape;
    shape.addRoundedRect(cardRect, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, ViewKit::panelFill());
    // The footer's thinner material, inside the card's rounded outline.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(m_footer->geometry()).translated(cardRect.topLeft()), ViewKit::footerFill());
    painter.restore();
    // A hairline rim keeps the edge crisp over dark and light windows.
    painter.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(cardRect.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
}

void SuggestionView::closePanel()
{
    if (m_actions)
        m_actions->closePanelOf(*this);
}
