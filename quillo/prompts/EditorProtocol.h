#pragma once

// The messages between Quillo and its web-editor helper (quillo-editor): one compact JSON object
// per line over a local socket. Quillo is the server; the helper connects to the name it was
// given with --server and exits when the connection ends.
//
// helper -> Quillo:
//   {"type":"ready","winId":"<native window id>"}   the editor window exists (not shown yet)
//   {"type":"shown"}                                the window is shown (answers "show")
//   {"type":"sized","w":..,"h":..}                  the page is laid out at this size and the
//                                                   window has drawn a frame of it (answers a
//                                                   "size" with "report"); the embedding
//                                                   container is shown only then
//   {"type":"loaded"}                               the page is ready for text
//   {"type":"textDidChange","text":"..."}           the user changed the text
//   {"type":"copyText","text":"..."}                the page's copy button was clicked
//   {"type":"escape"}                               Escape was pressed in the page
//   {"type":"focusOut","forward":bool}              Tab past the page's last control (or Shift+Tab
//                                                   before its first): the keyboard goes back
//   {"type":"key","key":"Tab","shift":bool}         a key that reached the page after that (the
//                                                   pointer over it): Quillo's focused control takes it
// Quillo -> helper:
//   {"type":"setText","text":"..."}                 shows the text (the caret stays when equal)
//   {"type":"show"}                                 maps the window (after embedding it)
//   {"type":"place","x":..,"y":..,"w":..,"h":..,"visible":bool}   placement without embedding
//   {"type":"size","w":..,"h":..,"report":bool}     the embedded window's size (it fills its area);
//                                                   with "report", answered by "sized"
//   {"type":"redraw"}                               the embedded window just came on screen:
//                                                   draw the page again
//   {"type":"focus","last":bool}                    gives the page the keyboard focus: its text,
//                                                   or its last control (Shift+Tab into it)
//   {"type":"quit"}

#include <QByteArray>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace EditorProtocol {

inline QByteArray encode(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Takes every complete line that has arrived; unreadable lines are skipped.
inline QList<QJsonObject> readMessages(QIODevice* device)
{
    QList<QJsonObject> messages;
    while (device->canReadLine()) {
        const QJsonDocument document = QJsonDocument::fromJson(device->readLine());
        if (document.isObject())
            messages.append(document.object());
    }
    return messages;
}

} // namespace EditorProtocol
