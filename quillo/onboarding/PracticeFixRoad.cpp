#include "PracticeFixRoad.h"

#include "ClipboardNotices.h"
#include "ClipboardService.h"
#include "FloatingPanel.h"
#include "Logging.h"
#include "WindowContextSource.h"

#include <QLoggingCategory>
#include <QTimer>

// The practice never opens the picker in reply mode: there is no other window to read.
class PracticeFixRoad::NoContext final : public WindowContextSource {
public:
    void collectMessages(const WindowInfo&, Done done) override
    {
        QTimer::singleShot(0, [done] { done(std::nullopt); });
    }
};

PracticeFixRoad::PracticeFixRoad(const TextFixServices& services, std::optional<QString> deviceId,
    ClipboardService* clipboard, PromptPickerOptions pickerOptions, QObject* parent)
    : QObject(parent)
    , m_context(std::make_unique<NoContext>())
    , m_clipboard(clipboard)
    , m_fix(std::make_unique<TextFixController>(static_cast<Paster&>(*this), std::move(deviceId), services))
    , m_picker(std::make_unique<PromptPickerController>(*m_fix, static_cast<Paster&>(*this), *m_context,
          std::move(pickerOptions)))
{
    connect(m_fix.get(), &TextFixController::notice, this, &PracticeFixRoad::notice);
    connect(m_fix.get(), &TextFixController::textNotice, this,
        [this](const TextNotice& told) { emit notice(ClipboardNotices::said(told).words); });
    connect(m_picker.get(), &PromptPickerController::panelOpened, this, &PracticeFixRoad::pickerOpened);
    connect(m_picker.get(), &PromptPickerController::panelClosed, this, &PracticeFixRoad::pickerClosed);
}

PracticeFixRoad::~PracticeFixRoad()
{
    // The picker goes before the fix road it points at.
    m_picker.reset();
    m_fix.reset();
}

FloatingPanel* PracticeFixRoad::openPicker(PracticeTextView* box, const QString& text,
    std::optional<PracticeRange> range, std::optional<QRect> geometry)
{
    m_picker->closePanel();
    m_box = box;
    m_range = range;
    // The fix road sends its answer back to the window the text came from: ours.
    WindowInfo source;
    source.id = box->window()->winId();
    source.appName = QStringLiteral("Quillo");
    FloatingPanel* panel = m_picker->openWithText(text, false, source);
    if (panel && geometry)
        panel->setGeometry(*geometry);
    qCInfo(lcPractice) << "Practice picker opened on" << text.size() << "characters";
    return panel;
}

bool PracticeFixRoad::isPickerOpen() const { return m_picker->panel() != nullptr; }

FloatingPanel* PracticeFixRoad::panel() const { return m_picker->panel(); }

void PracticeFixRoad::closePicker() { m_picker->closePanel(); }

void PracticeFixRoad::pasteBack(const QString& text, const QString& selection, const WindowInfo&, Done done)
{
    PracticeTextView* box = m_box;
    if (!box) {
        // The page went away meanwhile: the practice's answer is dropped, never put over what the
        // user has on the clipboard (no page is left to say so).
        qCInfo(lcPractice) << "The practice box is gone: its fix of" << text.size() << "characters is dropped";
        QTimer::singleShot(0, this, [done] {
            if (done)
                done(Outcome::WindowGone, {});
        });
        return;
    }
    {
        // Where the text was read from, if it is still there; else over what is selected now.
        PracticeRange target = box->selectedRange().value_or(PracticeRange{int(box->text().size()), 0});
        if (m_range && box->textIn(*m_range) == selection)
            target = *m_range;
        // Framed as any paste over a selection is: the selected blanks stay around the rewrite.
        const QString framed = inPlaceOf(text, selection);
        box->replaceRange(target, framed);
        qCInfo(lcPractice) << "Practice fix of" << framed.size() << "characters written into the box";
        emit applied();
    }
    QTimer::singleShot(0, this, [done] {
        if (done)
            done(Outcome::Pasted, {});
    });
}

void PracticeFixRoad::copyToClipboard(const QString& text)
{
    if (m_clipboard)
        m_clipboard->setText(text);
}
