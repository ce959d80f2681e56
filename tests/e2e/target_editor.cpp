// A plain text editor window that end-to-end tests type into, select in and read back.
//
//   target_editor --title TITLE [--text TEXT] [--second-title TITLE --second-text TEXT] [--role terminal]
//
// With "--role terminal" the editor tells the accessibility bus it is a terminal: a terminal
// whose window class does not say so.
// Prints "READY <window id>" once its window is shown ("READY <id> <second id>" with a second
// window, the one shown last: an application of several windows), then answers one command per
// line on stdin (commands act on the first window):
//   text                      -> "TEXT <base64 of the editor's text>"
//   settext <base64>          -> replaces the text (long texts do not fit on a command line)
//   repeat <word> <count>     -> replaces the text with <word> repeated <count> times, blank separated
//   setclip <base64> <size>   -> puts the text and a <size>×<size> image on the clipboard -> "OK"
//   setclipbytes <size>       -> puts a short text and <size> bytes of a custom type on the clipboard -> "OK"
//   clearclip                 -> leaves the clipboard without an owner (empty) -> "OK"
//   clip                      -> "CLIP <base64 text> <sha1 of image/png or -> <formats joined by ,>"
//   primary                   -> "PRIMARY <base64 text or ->": what a middle-click pastes
//   cliphash                  -> "CLIPHASH <sha1 of the clipboard's text or -> <its size in bytes>"
//   pastelate <ms|never>      -> the paste key reads the clipboard that long after the key, or never -> "OK"
//   keycount                  -> "KEYCOUNT <copies> <pastes> <escapes>": those keys that reached the editor
//   stoponcopy                -> the copy key copies, then the process stops (SIGSTOP) -> "OK"
//   select <start> <end>      -> selects that character range
//   selection                 -> "SELECTION <start> <end>" of the editor's selection (or caret)
//   changed                   -> "CHANGED <ms>": when the text last changed, on the monotonic clock
//                                (QDeadlineTimer's), so a benchmark can time a paste without polling
#include <QAccessibleWidget>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

double lastChangeMs = 0;
constexpr int kPasteNever = -2;
int pasteDelayMs = -1;   // the paste key reads the clipboard this late (-1: at once, kPasteNever: never)
bool stopOnCopy = false; // the copy key copies, then stops the process as a hung application
int copyKeys = 0, pasteKeys = 0, escapeKeys = 0;

// The paste and copy keys as the commands above change them.
class KeyHook final : public QObject {
public:
    explicit KeyHook(QTextEdit* editor)
        : QObject(editor)
        , m_editor(editor)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress) {
            copyKeys += key->matches(QKeySequence::Copy);
            pasteKeys += key->matches(QKeySequence::Paste);
            escapeKeys += key->key() == Qt::Key_Escape;
        }
        if (key->matches(QKeySequence::Paste) && pasteDelayMs != -1) {
            if (event->type() == QEvent::KeyPress && pasteDelayMs != kPasteNever)
                QTimer::singleShot(pasteDelayMs, m_editor, &QTextEdit::paste);
            event->accept();
            return true;
        }
        if (key->matches(QKeySequence::Copy) && stopOnCopy) {
            if (event->type() == QEvent::KeyPress) {
                m_editor->copy(); // Qt asks the server who owns the clipboard after taking it: it is ours now
                ::raise(SIGSTOP);
            }
            event->accept();
            return true;
        }
        return false;
    }

private:
    QTextEdit* m_editor;
};

void reply(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QImage testImage(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

// The editor as a terminal's accessible element (installed for "--role terminal"): the role
// alone tells it apart.
QAccessibleInterface* terminalRole(const QString& key, QObject* object)
{
    if (key != QLatin1String("QTextEdit") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Terminal);
}

void handle(QTextEdit* editor, const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0);
    if (command == "changed") {
        reply("CHANGED " + QByteArray::number(lastChangeMs, 'f', 3));
    } else if (command == "text") {
        reply("TEXT " + editor->toPlainText().toUtf8().toBase64());
    } else if (command == "settext") {
        editor->setPlainText(QString::fromUtf8(QByteArray::fromBase64(words.value(1))));
        reply("OK");
    } else if (command == "repeat") {
        QStringList parts;
        const int count = words.value(2).toInt();
        parts.reserve(count);
        for (int i = 0; i < count; ++i)
            parts << QString::fromUtf8(words.value(1));
        editor->setPlainText(parts.join(QLatin1Char(' ')));
        reply("OK");
    } else if (command == "setclip") {
        auto* mime = new QMimeData;
        mime->setText(QString::fromUtf8(QByteArray::fromBase64(words.value(1))));
        mime->setImageData(testImage(words.value(2).toInt()));
        QGuiApplication::clipboard()->setMimeData(mime);
        reply("OK");
    } else if (command == "setclipbytes") {
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("big"));
        mime->setData(QStringLiteral("application/x-quillo-test"), QByteArray(words.value(1).toLongLong(), 'b'));
        QGuiApplication::clipboard()->setMimeData(mime);
        reply("OK");
    } else if (command == "clearclip") {
        QGuiApplication::clipboard()->clear();
        reply("OK");
    } else if (command == "clip") {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QByteArray text = "-", image = "-", formats = "-";
        if (mime) {
            text = mime->text().toUtf8().toBase64();
            if (mime->hasFormat(QStringLiteral("image/png")))
                image =
                    QCryptographicHash::hash(mime->data(QStringLiteral("image/png")), QCryptographicHash::Sha1).toHex();
            formats = mime->formats().join(QLatin1Char(',')).toUtf8();
        }
        reply("CLIP " + (text.isEmpty() ? QByteArray("-") : text) + ' ' + image + ' ' + formats);
    } else if (command == "primary") {
        const QByteArray text = QGuiApplication::clipboard()->text(QClipboard::Selection).toUtf8().toBase64();
        reply("PRIMARY " + (text.isEmpty() ? QByteArray("-") : text));
    } else if (command == "cliphash") {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        const QByteArray text = mime && mime->hasText() ? mime->text().toUtf8() : QByteArray();
        reply("CLIPHASH "
            + (text.isEmpty() ? QByteArray("-") : QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex())
            + ' ' + QByteArray::number(text.size()));
    } else if (command == "pastelate") {
        pasteDelayMs = words.value(1) == "never" ? kPasteNever : words.value(1).toInt();
        reply("OK");
    } else if (command == "keycount") {
        reply("KEYCOUNT " + QByteArray::number(copyKeys) + ' ' + QByteArray::number(pasteKeys) + ' '
            + QByteArray::number(escapeKeys));
    } else if (command == "stoponcopy") {
        stopOnCopy = true;
        reply("OK");
    } else if (command == "readonly") { // Ctrl+V pastes nothing and asks for nothing
        editor->setReadOnly(true);
        reply("OK");
    } else if (command == "select") {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(words.value(1).toInt());
        cursor.setPosition(words.value(2).toInt(), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        reply("OK");
    } else if (command == "selection") {
        const QTextCursor cursor = editor->textCursor();
        reply("SELECTION " + QByteArray::number(cursor.selectionStart()) + ' '
            + QByteArray::number(cursor.selectionEnd()));
    } else {
        reply("ERROR unknown command");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = QStringLiteral("Target editor");
    QString text, secondTitle, secondText, role;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--title"))
            title = args[++i];
        else if (args[i] == QLatin1String("--text"))
            text = args[++i];
        else if (args[i] == QLatin1String("--second-title"))
            secondTitle = args[++i];
        else if (args[i] == QLatin1String("--second-text"))
            secondText = args[++i];
        else if (args[i] == QLatin1String("--role"))
            role = args[++i];
    }
    if (role == QLatin1String("terminal"))
        QAccessible::installFactory(terminalRole);

    QMainWindow window;
    auto* editor = new QTextEdit(&window);
    editor->setAcceptRichText(false);
    editor->setPlainText(text);
    editor->installEventFilter(new KeyHook(editor));
    QObject::connect(editor, &QTextEdit::textChanged,
        [] { lastChangeMs = double(QDeadlineTimer::current().deadlineNSecs()) / 1e6; });
    window.setCentralWidget(editor);
    window.setWindowTitle(title);
    window.resize(480, 320);
    window.show();
    editor->setFocus();

    std::unique_ptr<QMainWindow> second;
    if (!secondTitle.isEmpty()) {
        second = std::make_unique<QMainWindow>();
        auto* secondEditor = new QTextEdit(second.get());
        secondEditor->setAcceptRichText(false);
        secondEditor->setPlainText(secondText);
        second->setCentralWidget(secondEditor);
        second->setWindowTitle(secondTitle);
        second->resize(480, 320);
        second->move(window.pos() + QPoint(520, 0));
        second->show();
        secondEditor->setFocus();
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            handle(editor, pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    QTimer::singleShot(0, [&] {
        reply("READY " + QByteArray::number(window.winId())
            + (second ? ' ' + QByteArray::number(second->winId()) : QByteArray()));
    });
    return app.exec();
}
