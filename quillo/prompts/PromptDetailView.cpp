/*
 * Edits one prompt, held in m_prompt, against the list kept by UserPromptsManager. Title,
 * description and icon edits go through write, which replaces the matching stored entry in the
 * manager's list at once. A prompt that is not stored yet changes only locally until Save appends
 * it to the list and calls savePrompts. The result of saving is then shown as "Saved!" or as an
 * error. Delete asks for confirmation, removes the prompt, saves and emits dismissed.
 * refreshButtons runs after every change and whenever the manager's list changes, so it keeps
 * Delete and Save in step with the stored list and the title.
 */
#include "PromptDetailView.h"

#include "Announcement.h"
#include "Logging.h"
#include "PromptDescriptionEditor.h"
#include "PromptEditorStyle.h"
#include "SymbolIcons.h"
#include "SymbolPickerDialog.h"
#include "Timings.h"
#include "UserPromptsManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace PromptEditorStyle;

QLabel* columnLabel(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setFont(PromptEditorStyle::font(13, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    // The buddy sends the label's mnemonic and accessibility relation to the field it names.
    label->setBuddy(buddy);
    return label;
}

QVBoxLayout* column(QLabel* label, QWidget* field)
{
    auto* layout = new QVBoxLayout;
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(field);
    return layout;
}

// Returns the index of the first prompt with this id, or -1 when none has it, for example a new
// prompt that was never saved.
int indexOf(const QList<UserPrompt>& prompts, const QUuid& id)
{
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        if (prompts.at(i).id == id)
            return int(i);
    }
    return -1;
}

} // namespace

PromptDetailView::PromptDetailView(UserPromptsManager& promptsManager, const UserPrompt& prompt, QWidget* parent)
    : QWidget(parent)
    , m_promptsManager(promptsManager)
    , m_prompt(prompt)
    , m_title(new QLineEdit)
    , m_icon(new QToolButton)
    , m_description(new PromptDescriptionEditor)
    , m_delete(new QPushButton(tr("Delete")))
    , m_saved(new QWidget)
    , m_notSaved(new QLabel)
    , m_titleHint(new QLabel(tr("Add a title to save")))
    , m_save(new QPushButton(tr("Save")))
{
    setObjectName(QStringLiteral("promptDetail"));
    setMinimumSize(420, 360);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The form: title and icon side by side, the instruction below.
    auto* form = new QVBoxLayout;
    form->setContentsMargins(24, 24 + 12, 24, 24 + 12);
    form->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->setSpacing(20);
    m_title->setPlaceholderText(tr("Enter prompt title"));
    m_title->setAccessibleName(tr("Title"));
    m_title->setFont(PromptEditorStyle::font(16));
    m_title->setMinimumHeight(scaled(30));
    // Loading the title with setText sends no textEdited, so this initial value does not go
    // through write.
    m_title->setText(m_prompt.title);
    m_title->setCursorPosition(0);
    QVBoxLayout* titleColumn = column(columnLabel(tr("Title"), m_title), m_title);
    titleColumn->addStretch(1); // level with the taller icon column
    top->addLayout(titleColumn, 1);

    m_icon->setFixedSize(50, scaled(36));
    m_icon->setIconSize(QSize(scaled(20), scaled(20)));
    m_icon->setCursor(Qt::PointingHandCursor);
    m_icon->setFocusPolicy(Qt::StrongFocus);
    m_icon->setStyleSheet(QStringLiteral("QToolButton { background: palette(window); border: 1px solid transparent;"
                                         " border-radius: 8px; }"));
    auto* iconColumn = column(columnLabel(tr("Icon"), m_icon), m_icon);
    auto* iconHolder = new QWidget;
    // A fixed 80 px holder keeps the narrow icon column from taking any of the width the title
    // column stretches into.
    iconHolder->setFixedWidth(80);
    iconHolder->setLayout(iconColumn);
    iconColumn->setContentsMargins(0, 0, 0, 0);
    top->addWidget(iconHolder, 0, Qt::AlignTop);
    form->addLayout(top);

    m_description->setAccessibleName(tr("Description"));
    m_description->setAccessibleDescription(tr("The instruction sent with the selected text"));
    m_description->setMinimumHeight(120);
    m_description->setText(m_prompt.description);
    form->addLayout(column(columnLabel(tr("Description"), m_description), m_description), 1);
    outer->addLayout(form, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    // The bottom bar: Delete, then "Saved!" and Save at the far end.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 24, 24, 24);
    bar->setSpacing(20);
    m_delete->setObjectName(QStringLiteral("deletePrompt"));
    m_delete->setAccessibleName(tr("Delete prompt"));
    m_delete->setIcon(SymbolIcons::icon(QStringLiteral("trash.circle.fill"), destructive(), scaled(16)));
    m_delete->setFont(PromptEditorStyle::font(14, QFont::Medium));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: palette(base); border: 1px solid transparent;"
                       " border-radius: 8px; padding: 8px 12px; }"
                       "QPushButton:hover { background: palette(window); }")
            .arg(destructive().name()));
    bar->addWidget(m_delete);
    bar->addStretch(1);

    m_titleHint->setForegroundRole(QPalette::PlaceholderText);
    m_titleHint->setFont(PromptEditorStyle::font(13));
    bar->addWidget(m_titleHint);

    auto* savedRow = new QHBoxLayout(m_saved);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(8);
    auto* check = new QLabel;
    check->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), success(), scaled(16), devicePixelRatioF()));
    auto* savedText = new QLabel(tr("Saved!"));
    savedText->setFont(PromptEditorStyle::font(14, QFont::Medium));
    QPalette savedPalette = savedText->palette();
    savedPalette.setColor(QPalette::WindowText, success());
    savedText->setPalette(savedPalette);
    savedRow->addWidget(check);
    savedRow->addWidget(savedText);
    // Both result indicators start hidden; showSaveResult shows one of them after a save.
    m_saved->hide();
    bar->addWidget(m_saved);
    m_notSaved->setObjectName(QStringLiteral("notSaved"));
    m_notSaved->setFont(PromptEditorStyle::font(14, QFont::Medium));
    m_notSaved->setWordWrap(true);
    m_notSaved->setTextFormat(Qt::PlainText); // it holds a path
    QPalette notSavedPalette = m_notSaved->palette();
    notSavedPalette.setColor(QPalette::WindowText, destructive());
    m_notSaved->setPalette(notSavedPalette);
    m_notSaved->hide();
    bar->addWidget(m_notSaved, 1);

    m_save->setObjectName(QStringLiteral("savePrompt"));
    m_save->setAccessibleName(tr("Save"));
    m_save->setFont(PromptEditorStyle::font(14, QFont::DemiBold));
    m_save->setMinimumWidth(100 + 24);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: 2px solid transparent;"
                                         " border-radius: 8px; padding: 8px 12px; }"
                                         "QPushButton:disabled { background: %2; }")
                              .arg(accent().name(), accent().lighter(160).name()));
    bar->addWidget(m_save);
    outer->addLayout(bar);

    // The tab order follows the reading order: title, icon, description, Delete, Save.
    setTabOrder(m_title, m_icon);
    setTabOrder(m_icon, m_description);
    setTabOrder(m_description, m_delete);
    setTabOrder(m_delete, m_save);
    m_save->setToolTip(tr("Save (Ctrl+S)"));
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    // The Ctrl+S shortcut works only while the focus is inside this view.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, &PromptDetailView::savePrompt);

    // textEdited comes only from user input, so each keystroke copies m_prompt with the new title
    // and writes it.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        UserPrompt value = m_prompt;
        value.title = text;
        write(value);
    });
    connect(m_description, &PromptDescriptionEditor::textEdited, this, [this](const QString& text) {
        UserPrompt value = m_prompt;
        value.description = text;
        write(value);
    });
    connect(m_icon, &QToolButton::clicked, this, &PromptDetailView::chooseIcon);
    connect(m_save, &QPushButton::clicked, this, &PromptDetailView::savePrompt);
    connect(m_delete, &QPushButton::clicked, this, &PromptDetailView::requestDelete);
    // Another view may change the stored list, and then Delete has to show or hide to match.
    connect(&m_promptsManager, &UserPromptsManager::userPromptsChanged, this, &PromptDetailView::refreshButtons);
    refreshIcon();
    refreshButtons();
}

void PromptDetailView::write(const UserPrompt& value)
{
    m_prompt = value;
    QList<UserPrompt> prompts = m_promptsManager.userPrompts();
    // A prompt that is not in the list is not added here; only m_prompt changes until savePrompt
    // appends it.
    const int index = indexOf(prompts, value.id);
    if (index >= 0) {
        prompts[index] = value;
        m_promptsManager.setUserPrompts(prompts);
    }
    refreshButtons();
}

void PromptDetailView::refreshIcon()
{
    const bool known = SymbolIcons::has(m_prompt.symbolName);
    // A symbol with no drawing is shown as unknownSymbol, but m_prompt.symbolName keeps its stored
    // name.
    m_icon->setIcon(SymbolIcons::icon(known ? m_prompt.symbolName : unknownSymbol, accent(), scaled(20)));
    const QString name = m_prompt.symbolName.isEmpty() ? tr("none") : m_prompt.symbolName;
    // Said as what it shows ("AI"), never as the stored symbol name.
    const QString shown = m_prompt.symbolName.isEmpty() ? name : SymbolIcons::description(m_prompt.symbolName);
    m_icon->setAccessibleName(tr("Icon: %1").arg(shown));
    m_icon->setToolTip(known
            ? tr("Icon: %1 (click to change)").arg(shown)
            : tr("The icon \"%1\" has no drawing here; it is kept unless you choose another").arg(name));
}

void PromptDetailView::refreshButtons()
{
    // Delete is visible only when the prompt is already in the manager's list.
    m_delete->setVisible(indexOf(m_promptsManager.userPrompts(), m_prompt.id) >= 0);
    const bool titled = !m_prompt.title.isEmpty();
    // Not disabled while a save runs (savePrompt refuses a second one): a disabled Save would hand
    // the keyboard on to the next control, and a second Return would press that.
    m_save->setEnabled(titled);
    m_save->setAccessibleDescription(titled ? QString() : m_titleHint->text());
    m_titleHint->setVisible(!titled);
}

void PromptDetailView::savePrompt()
{
    // An untitled prompt is never saved, and m_isSaving makes a call during a running save do
    // nothing.
    if (m_prompt.title.isEmpty() || m_isSaving)
        return;
    m_isSaving = true;
    refreshButtons();
    QList<UserPrompt> prompts = m_promptsManager.userPrompts();
    const int index = indexOf(prompts, m_prompt.id);
    // A stored prompt is replaced in place; a new one goes at the end of the list.
    if (index >= 0)
        prompts[index] = m_prompt;
    else
        prompts.append(m_prompt);
    m_promptsManager.setUserPrompts(prompts);
    m_notSaved->hide();
    // Told once the list is on disk (or could not be written), never before.
    auto* told = new QObject(this);
    const auto tell = [this, told](const QString& unwritten) {
        // Whichever of promptsSaved or saveFailed comes first detaches told, so a later signal
        // finds the parent changed and stops here.
        if (told->parent() != this)
            return; // already told
        told->setParent(nullptr);
        told->deleteLater();
        showSaveResult(unwritten);
    };
    // The connections are made before savePrompts, so a signal emitted during that call is still
    // caught.
    connect(&m_promptsManager, &UserPromptsManager::promptsSaved, told, [tell] { tell({}); });
    connect(&m_promptsManager, &UserPromptsManager::saveFailed, told, tell);
    m_promptsManager.savePrompts();
    // m_isSaving drops as soon as savePrompts returns, whether or not the result has been reported
    // yet.
    m_isSaving = false;
    refreshButtons();
}

void PromptDetailView::showSaveResult(const QString& unwritten)
{
    // An empty unwritten means success; any other value is shown to the user as the name that
    // could not be written.
    if (!unwritten.isEmpty()) {
        qCWarning(lcPrompts) << "The prompt list from the editor could not be saved";
        // A failure hides any "Saved!" still on screen, so the two indicators never show together.
        m_saved->hide();
        m_notSaved->setText(tr("Not saved: Quillo cannot write %1.").arg(unwritten));
        m_notSaved->show();
        Announcement::announce(m_notSaved, m_notSaved->text());
        return;
    }
    qCInfo(lcPrompts) << "Saved the prompt list from the editor:" << m_promptsManager.userPrompts().size() << "prompts";
    m_saved->show();
    Announcement::announce(m_saved, tr("Saved!"));
    // Every save hides the indicator on its own timer: the first of quick saves ends it.
    QTimer::singleShot(Timings::current().savedIndicatorMs, m_saved, &QWidget::hide);
}

// isVisibleTo(this) checks visibility relative to this view, so it holds even while the window
// itself is hidden.
bool PromptDetailView::isShowingSuccess() const { return m_saved->isVisibleTo(this); }

bool PromptDetailView::isShowingFailure() const { return m_notSaved->isVisibleTo(this); }

void PromptDetailView::requestDelete()
{
    // While m_confirmation holds a box, another click on Delete opens no second one.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Delete Prompt"), tr("Delete Prompt"), QMessageBox::NoButton,
        this);
    box->setInformativeText(tr("Are you sure you want to delete this prompt? This action cannot be undone."));
    box->setAccessibleName(tr("Delete Prompt"));
    box->setAccessibleDescription(box->informativeText());
    QPushButton* confirm = box->addButton(tr("&Delete"), QMessageBox::DestructiveRole);
    confirm->setAccessibleName(tr("Delete"));
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return and Esc both keep the prompt.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // Left alone the box is as narrow as its shortest line allows: the question then runs over
    // four lines and the window manager cuts the title.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: %1px; }")
                           .arg(scaled(340)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        // The delete is queued with a zero delay, so it runs after the box has finished handling
        // the click.
        if (button == confirm)
            QTimer::singleShot(0, this, &PromptDetailView::deletePrompt);
    });
    m_confirmation = box;
    box->open();
}

void PromptDetailView::deletePrompt()
{
    const int index = indexOf(m_promptsManager.userPrompts(), m_prompt.id);
    // Nothing happens if the prompt is no longer stored, for example when it was never saved or
    // another view removed it.
    if (index < 0)
        return;
    m_promptsManager.removePrompt(index);
    // The removal is saved right away; Delete has no Save step of its own.
    m_promptsManager.savePrompts();
    qCInfo(lcPrompts) << "Deleted a prompt in the editor;" << m_promptsManager.userPrompts().size() << "stored";
    emit dismissed();
}

void PromptDetailView::chooseIcon()
{
    if (m_picker)
        return;
    // m_picker guards against a second picker the same way m_confirmation guards the delete box.
    auto* picker = new SymbolPickerDialog(m_prompt.symbolName, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QDialog::accepted, this, [this, picker] {
        const QString chosen = picker->selectedSymbol();
        // An empty selection leaves the icon unchanged.
        if (chosen.isEmpty())
            return;
        UserPrompt value = m_prompt;
        value.symbolName = chosen;
        write(value);
        // write does not redraw the icon, so refreshIcon runs after it to show the new symbol and
        // its name.
        refreshIcon();
    });
    m_picker = picker;
    picker->open();
}

void PromptDetailView::focusDescriptionSoon()
{
    // The focus change is deferred to the next pass of the event loop and happens only if the
    // editor's window is visible by then. Tying the callback to the editor drops it if the editor
    // is destroyed first.
    QTimer::singleShot(0, m_description, [editor = m_description] {
        if (editor->window()->isVisible())
            editor->setFocus(Qt::OtherFocusReason);
    });
}
