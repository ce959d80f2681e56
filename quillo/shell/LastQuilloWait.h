#pragma once

#include <functional>
#include <memory>

class QApplication;
class QEventLoop;
class QWidget;

// A start that waits for the last Quillo to close (its quit can take seconds: its last settings
// write may wait for another program's lock) shows so at once: a small window of a fixed size,
// which screen readers read too, gone when the wait ends. Its "Cancel" (or closing it) gives the
// start up: the wait ends at once and the start ends cleanly, saying so in its log. The
// application object is made for it on the first pause, and the start goes on with that one.
class LastQuilloWait {
public:
    // Makes the application object; none where there is no desktop to show anything on.
    using MakeApplication = std::function<std::unique_ptr<QApplication>()>;
    explicit LastQuilloWait(MakeApplication makeApplication);
    ~LastQuilloWait();
    LastQuilloWait(const LastQuilloWait&) = delete;
    LastQuilloWait& operator=(const LastQuilloWait&) = delete;

    // One pause of the wait, `ms` long: the window shows on the first and stays alive meanwhile
    // (without a desktop, a plain sleep). False once the user closed the window: no more waiting.
    bool pause(int ms);
    // The wait is over: the window goes, and the application object made for it, if any, is the
    // caller's.
    std::unique_ptr<QApplication> end();

private:
    MakeApplication m_makeApplication;
    bool m_started = false;
    bool m_cancelled = false;
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QWidget> m_window;
    QEventLoop* m_loop = nullptr; // the pause under way
};
