// autostart_entry FOLDER EXECUTABLE: switches launch at login on as Quillo does, with an entry in
// FOLDER that starts EXECUTABLE.
#include "XdgAutostart.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: autostart_entry FOLDER EXECUTABLE\n");
        return 2;
    }
    XdgAutostart autostart(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const QString error = autostart.setEnabled(true);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "autostart_entry: %s\n", qPrintable(error));
        return 1;
    }
    return autostart.isEnabled() ? 0 : 1;
}
