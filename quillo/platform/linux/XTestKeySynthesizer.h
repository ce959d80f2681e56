#pragma once

#include "KeySynthesizer.h"

#include <QList>
#include <QObject>

#include <memory>

class OwnKeyPresses;
class X11Connection;
class X11ShortcutRegistry;
class WindowSystem;

// Chords through the XTest extension, by keycode: the same physical keys work under any layout.
// Each chord's key is told to `ownKeys` before it goes out: its echo is not the user's typing.
// While the shortcuts' back-end holds the keyboard, the server would hand our fake keys to that
// grab, not to the window: the hold is let go around each chord.
class XTestKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    // `windows` tells the active window when a chord is due; it outlives this.
    XTestKeySynthesizer(std::shared_ptr<X11Connection> connection, WindowSystem& windows,
        std::shared_ptr<OwnKeyPresses> ownKeys = {}, QObject* parent = nullptr);
    ~XTestKeySynthesizer() override;

    bool isAvailable() const override;
    QString errorString() const override { return m_error; }
    void sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done) override;
    // The registry whose keyboard hold is let go around each chord; it outlives this.
    void letGoOfHoldsBy(X11ShortcutRegistry* shortcuts) { m_shortcuts = shortcuts; }

private:
    QList<unsigned char> heldModifiers(); // keycodes
    bool post(Chord chord, bool terminal);

    std::shared_ptr<X11Connection> m_connection;
    WindowSystem& m_windows;
    std::shared_ptr<OwnKeyPresses> m_ownKeys;
    X11ShortcutRegistry* m_shortcuts = nullptr;
    struct _XDisplay* m_display = nullptr;
    QString m_error;
};
