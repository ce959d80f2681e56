#pragma once

#include <QString>

// An error of the dictation path: a domain, a negative code and what to tell about it.
struct TranscriberError {
    static inline const QString kDomain = QStringLiteral("DeepgramTranscriber");

    enum Code {
        ServerError = -1,       // the server sent an "error" event; details = its message
        TooManyQueued = -4,     // audio queued for too long without a connection
        CleanupInProgress = -7, // a start during the previous session's cleanup
        NoMicrophone = -9,      // no input device, or it cannot be opened
    };

    QString domain = kDomain;
    int code = 0;
    QString details;
    QString localizedDescription;

    bool isTranscriberError() const { return domain == kDomain; }

    static TranscriberError make(int code, const QString& details, const QString& description = {})
    {
        TranscriberError error;
        error.code = code;
        error.details = details;
        // Without a text of their own, errors read as the system's generic one for domain and code.
        error.localizedDescription = description.isEmpty()
            ? QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(kDomain).arg(code)
            : description;
        return error;
    }
};

// Receiver of one client's results, all on the GUI thread. The client does not own its delegate.
class SpeechTranscriberDelegate {
public:
    virtual ~SpeechTranscriberDelegate() = default;
    virtual void didReceiveTranscript(const QString& transcript) = 0;
    virtual void didFailWithError(const TranscriberError& error) = 0;
    virtual void didUpdateAudioLevel(float level) = 0;
};
