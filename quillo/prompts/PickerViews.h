#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QVariantAnimation;

// The small views the prompt picker is assembled from. The picker is always drawn dark, so each
// takes the dark scheme's colours.

// The round "xmark" button that closes the picker.
class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of plain text (text() is all of it, also for screen readers), painted elided at the
// right only when it does not fit the label's width at its font.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The text as painted at the current width and font.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row shown in place of the list when no title matches: the typed text used as instruction.
class CustomPromptView : public QWidget {
    Q_OBJECT
public:
    explicit CustomPromptView(bool isReplyMode, QWidget* parent = nullptr);
    void setCustomPrompt(const QString& text);
    QString customPrompt() const { return m_text->text(); }
    // The typed text as the row shows it.
    QString shownText() const { return m_text->shownText(); }
    ElidedLabel* textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_row;
    ElidedLabel* m_text;
};

// The reply-mode badge: a softly pulsing green dot and "Reply mode".
class AnimatedContextView : public QWidget {
    Q_OBJECT
public:
    AnimatedContextView(const QString& appName, qreal opacity, bool isReplyMode, QWidget* parent = nullptr);
    QString appName() const { return m_appName; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_appName;
    qreal m_opacity;
    QVariantAnimation* m_pulse;
};

// One key hint of the footer: the key in bold, then what it does.
class KeyboardShortcutHint : public QWidget {
    Q_OBJECT
public:
    KeyboardShortcutHint(const QString& key, const QString& action, QWidget* parent = nullptr);
};

// An indeterminate spinner above "Generating...".
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);
    void setMessage(const QString& message); // a failure replaces the spinner with this text
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QLabel* m_label;
    int m_timer = 0;
    int m_angle = 0;
    bool m_failed = false;
};

// "Copy to Clipboard": copies its text, then shows "Copied!" in green for a moment.
class CopyButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CopyButton(QWidget* parent = nullptr);
    void setTextToCopy(const QString& text) { m_textToCopy = text; }
    QString textToCopy() const { return m_textToCopy; }
    bool hasCopied() const { return m_hasCopied; }
    QSize sizeHint() const override;

signals:
    void copyRequested(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copyToPasteboard();

    QString m_textToCopy;
    bool m_hasCopied = false;
};
