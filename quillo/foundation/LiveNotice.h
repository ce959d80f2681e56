#pragma once

#include <QString>

#include <functional>

// A notice whose words are decided when it shows, not when it is asked for: what it says of the
// clipboard must be true then, and a notice may wait behind another for seconds. An empty answer
// shows nothing.
using LiveNotice = std::function<QString()>;
