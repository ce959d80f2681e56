#pragma once

#include "Shortcut.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class ShortcutRegistry;
class UserDefaults;

// A field that records a global shortcut: click it, press modifiers and one key. It accepts only
// modifiers + exactly one key (or, when allowed, the hold key alone, stored as ["fn"]) and says
// below the field why anything else was refused. Escape cancels, Backspace or Delete alone (or the
// clear button) clears.
//
// Bound to a registry name it shows the name's shortcut, stores what is recorded in the registry,
// gives every grab back while recording (so the old shortcut does not fire instead of being
// recorded), refuses a combination another Quillo shortcut holds, shows when another application
// holds the combination, and then calls the change callback with the new shortcut or none.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const std::optional<Shortcut>&)>;
    // Returns why a recorded shortcut cannot be used here, or an empty text when it can.
    using KeyFilter = std::function<QString(const Shortcut&)>;

    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ShortcutRecorder(ShortcutRegistry* registry, const QString& name, ChangeCallback onChange = {},
        QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // The symbol array shown (modifiers + key, ["fn"] or empty).
    QStringList symbols() const { return m_symbols; }
    void setSymbols(const QStringList& symbols);
    std::optional<Shortcut> shortcut() const;

    // What the shortcut does ("Open prompt picker"): the recorder's name is what its field shows,
    // as a speech-control user reads it, then this.
    void setPurpose(const QString& purpose);

    void setKeyFilter(KeyFilter filter) { m_filter = std::move(filter); }
    // Where "customShortcut" and "voiceShortcut" are stored. A recorder bound to a registry name
    // refuses what another Quillo shortcut holds in the registry, and with these also what the
    // stored arrays hold.
    void setDefaults(const UserDefaults* defaults) { m_defaults = defaults; }
    // Lets the hold key pressed and released alone record ["fn"].
    void setAcceptsHoldKey(bool accepts, quint32 holdKeysym);

    // Centres the field (with its clear button) and the hint below it, for a page of its own.
    void centreField();

    bool isRecording() const { return m_recording; }
    void startRecording();
    void cancelRecording();
    void clear();

    QString hintText() const;
    bool isHintVisible() const;

signals:
    void symbolsRecorded(const QStringList& symbols);
    void shortcutRecorded(const Shortcut& shortcut);
    // A recording ended without a new shortcut (Escape, a click on the field, the focus leaving).
    void recordingCancelled();
    void cleared();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void stopRecording();
    void commit(const QStringList& symbols);
    void showHint(const QString& text);
    void updateField(const QString& pending = {});
    void showAvailability();
    void updateDescription();

    QPushButton* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_hint = nullptr;
    QPointer<ShortcutRegistry> m_registry;
    QString m_name;
    QString m_purpose;
    ChangeCallback m_onChange;
    KeyFilter m_filter;
    const UserDefaults* m_defaults = nullptr;
    QStringList m_symbols;
    bool m_recording = false;
    bool m_acceptsHoldKey = false;
    quint32 m_holdKeysym = 0;
    bool m_holdKeyAlone = false; // the hold key went down and nothing else since
};
