#pragma once

#include "DarkWindowFrame.h"

#include <QString>
#include <QStringList>

class DashboardViewModel;
class QLabel;
class QScrollArea;
class UserDefaults;

// "1st", "2nd", "3rd", "4th", "11th", "21st", "112th"; negative numbers always take "th".
QString ordinalString(qint64 n);

// The main window: a welcome, the weekly streak and the dictated words of the model it was given
// (loaded once, when the window opens), and the stored prompt-picker shortcut and voice key as
// keycaps. It has no controls of its own; the content scrolls when the window or a large font
// needs it.
class DashboardView : public DarkWindowFrame {
    Q_OBJECT
public:
    // What the shortcuts card shows, read when the view is built.
    struct KeyGroup {
        QString label;    // what the keys do
        QStringList keys; // one keycap each
    };

    // Takes ownership of the model. `holdKeyName` names the push-to-talk key ("Right Ctrl").
    DashboardView(DashboardViewModel* model, const UserDefaults& defaults, const QString& holdKeyName,
        QWidget* parent = nullptr);

    DashboardViewModel* model() const { return m_model; }
    // From what is stored: the prompt picker's "customShortcut" when it is an array of strings
    // (an empty one gives a group without keys), then the hold key while it is the voice key, else
    // the stored "voiceShortcut" on the same terms. Absent or malformed entries give no group.
    static QList<KeyGroup> keyGroups(const UserDefaults& defaults, const QString& holdKeyName);

    static constexpr QSize defaultSize{800, 500};

private:
    QWidget* buildContent(const UserDefaults& defaults, const QString& holdKeyName);
    QWidget* statCard(const QString& title, const QString& value, const QString& subtitle) const;
    QWidget* shortcutsCard(const QList<KeyGroup>& groups) const;
    QLabel* label(const QString& text, int pixelSize, bool bold, bool dimmed) const;

    DashboardViewModel* m_model;
    qreal m_fontScale;
};
