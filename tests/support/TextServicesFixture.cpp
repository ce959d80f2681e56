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
