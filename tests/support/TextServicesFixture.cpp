/*
 * Fixture helpers that run one capture to its end and tell this process's windows from others on
 * the fake desk.
 */
#include "TextServicesFixture.h"

#include <QTest>

std::optional<CapturedSelection> TextServicesFixture::captured()
{
    std::optional<CapturedSelection> result;
    capture.getSelectedText([&](const CapturedSelection& selection) { result = selection; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
        return std::nullopt;
    return result;
}

bool FakeOwnWindows::isOwn(quint64 window) const
{
    for (const WindowInfo& info : m_windows.windows) {
        // The first listed entry with that id decides; an unlisted id is not ours.
        if (info.id == window)
            return info.pid == QCoreApplication::applicationPid();
    }
    return false;
}
