#pragma once

#include "InputSource.h"

#include <memory>

class X11Connection;

// The name of the active XKB group, as the keyboard configuration spells it ("English (US)").
class XkbInputSource final : public InputSource {
public:
    explicit XkbInputSource(std::shared_ptr<X11Connection> connection);
    QString currentName() override;

private:
    std::shared_ptr<X11Connection> m_connection;
};
