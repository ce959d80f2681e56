#pragma once

// Benches that start the real application need a private desktop (tests/e2e/session.sh).

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Outside a private desktop, runs this program again inside one with the same arguments and
// does not return; returns true when already inside one, false when the session could not start.
inline bool insidePrivateDesktop(int argc, char** argv, const char* sessionScript)
{
    if (std::getenv("QUILLO_E2E_SESSION_DIR") && *std::getenv("QUILLO_E2E_SESSION_DIR"))
        return true;
    std::vector<char*> arguments{const_cast<char*>(sessionScript), const_cast<char*>("run"), const_cast<char*>("--")};
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    arguments.push_back(length > 0 ? self : argv[0]);
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(sessionScript, arguments.data());
    std::perror(sessionScript);
    return false;
}
