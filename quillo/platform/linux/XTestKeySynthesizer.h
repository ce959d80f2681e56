#pragma once

#include "KeySynthesizer.h"

#include <QList>
#include <QObject>

#include <memory>

class X11Connection;

// Chords through the XTest extension, by keycode: the same physical keys work under any layout.
class XTestKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    explicit XTestKeySynthesizer(std::shared_ptr<X11Connection> connection, QObject* parent = nullptr);
    ~XTestKeySynthesizer() override;

    bool isAvailable() const override;
    QString errorString() const override { return m_error; }
    void sendChord(Chord chord, bool terminal, std::function<void(bool posted)> done) override;

private:
    QList<unsigned char> heldModifiers(); // keycodes
    bool post(Chord chord, bool terminal);

    std::shared_ptr<X11Connection> m_connection;
    struct _XDisplay* m_display = nullptr;
    QString m_error;
};
