#pragma once

#include "AccessibilityService.h"

#include <QObject>

#include <memory>

class AtspiWorker;

// Accessibility through AT-SPI (libatspi on a worker thread). Answers come back on the GUI
// thread; a GUI-side deadline answers for an application that does not.
class AtspiAccessibility final : public QObject, public AccessibilityService {
    Q_OBJECT
public:
    explicit AtspiAccessibility(QObject* parent = nullptr);
    ~AtspiAccessibility() override;

    void selectedText(qint64 pid, std::function<void(const Selection&)> done) override;
    void windowTree(const WindowInfo& window,
        std::function<void(const std::optional<AccessibilityElementInfo>&)> done) override;
    bool enable() override;

private:
    AtspiWorker& worker();

    std::unique_ptr<AtspiWorker> m_worker;
};
