#pragma once

#include <QString>
#include <QStringList>

struct Platform;

// Where the user dictates, as told to the speech service with each dictation.
struct DictationContext {
    QString appName;            // the active application's name, "Unknown" when there is none
    QString windowName;         // its active window's title, "Unknown" when it has none
    QString inputSource;        // the keyboard layout's name, "Unknown" when unknown
    QStringList allWindowNames; // "<application>: <title>" for every titled window of a regular application

    // Read now from the window manager and the keyboard configuration; never fails.
    static DictationContext read(Platform& platform);
};

// Where the dictation context comes from when a dictation starts: the dictation asks through this,
// the desktop answers (DictationContextReader), tests fake it.
class DictationContextSource {
public:
    virtual ~DictationContextSource() = default;
    virtual DictationContext read() = 0;
};

// The context as the platform's window manager and keyboard configuration tell it now.
class DictationContextReader final : public DictationContextSource {
public:
    explicit DictationContextReader(Platform& platform)
        : m_platform(platform)
    {
    }
    DictationContext read() override { return DictationContext::read(m_platform); }

private:
    Platform& m_platform;
};
