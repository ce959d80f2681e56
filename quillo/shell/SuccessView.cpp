/*
 * The window shown after a sign-in. It is built once from the given keys: a heading, a card with a
 * keycap column for the picker and one for the hold key, and a start button. Each time it is
 * shown, restoreSession is queued for the next event-loop turn. That call chains three
 * asynchronous client calls (read the stored session, install it, read it again), then identifies
 * the user to Analytics and emits sessionRestored with one of four outcomes. Every callback checks
 * a QPointer first, so a window destroyed mid-chain is never touched.
 */
#include "SuccessView.h"

#include "Analytics.h"
#include "KeyboardButton.h"
#include "Logging.h"
#include "OnboardingButton.h"
#include "ShortcutsController.h"
#include "AccountSession.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The edge in pixels of each keycap; keyColumn passes it as both width and height, so the caps are
// square.
constexpr int kKeycapSize = 80;

// The shortcut card: no fill, only the dark windows' rim fading out downwards.
class RimCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rim is painted over the whole rect, with no background fill, so the window's own
    // background shows through the card.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ViewKit::paintFadingRim(painter, rect());
    }
};

// The text colour is the dark palette's WindowText with its alpha set to opacity, so 0.3 draws the
// subtitle at 30% strength. Plain text keeps translated strings and key names from being read as
// markup.
QLabel* textLabel(const QString& text, const QFont& font, qreal opacity)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = DarkWindowFrame::darkPalette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(opacity);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A row of keycaps over its caption, centred; the row is left out when there are no keys.
QWidget* keyColumn(const QStringList& keys, const QString& caption)
{
    auto* column = new QWidget;
    // The keys are joined with '+' for screen readers, so the caption "Fix" with keys {"Ctrl",
    // "K"} is read as "Fix: Ctrl+K".
    column->setAccessibleName(keys.isEmpty() ? caption : caption + QStringLiteral(": ") + keys.join(QLatin1Char('+')));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (!keys.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Equal stretches on both sides keep the keycaps centred, whatever the width of the
        // caption below them.
        row->addStretch(1);
        for (const QString& key : keys)
            row->addWidget(new KeyboardButton(kKeycapSize, kKeycapSize, true, key, false));
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addWidget(textLabel(caption, ViewKit::fontBodyLarge(), 0.6));
    return column;
}

} // namespace

// The content is built here, once, so the keys shown are the ones given at construction for the
// window's whole life.
SuccessView::SuccessView(AccountSession& manager, const QStringList& pickerKeys, const QString& holdKeyName,
    std::function<void()> onFinish, QWidget* parent)
    : DarkWindowFrame(nullptr, parent)
    , m_manager(manager)
    , m_onFinish(std::move(onFinish))
{
    setObjectName(QStringLiteral("signInSuccessWindow"));
    setAccessibleName(tr("Quillo is ready"));
    resize(kSize);
    setContent(buildContent(pickerKeys, holdKeyName));
}

QWidget* SuccessView::buildContent(const QStringList& pickerKeys, const QString& holdKeyName)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 40, 16, 60);
    layout->setSpacing(20);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    heading->addWidget(textLabel(tr("Quillo is ready!"), ViewKit::fontTitle(), 1.0));
    heading->addWidget(textLabel(tr("Your shortcuts are set up"), ViewKit::fontBodyLarge(), 0.3));
    layout->addLayout(heading);

    auto* card = new RimCard;
    card->setObjectName(QStringLiteral("shortcutCard"));
    auto* columns = new QHBoxLayout(card);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(24);
    // The picker column loses its keycap row when pickerKeys is empty. The hold column always gets
    // one, because {holdKeyName} is a one-element list even when the name is empty.
    columns->addWidget(keyColumn(pickerKeys, ShortcutsController::purpose(ShortcutName::popupFixer)), 0,
        Qt::AlignBottom);
    columns->addWidget(keyColumn({holdKeyName}, ShortcutsController::purpose(ShortcutName::holdToTranscribe)), 0,
        Qt::AlignBottom);
    // Centred, the card keeps its hinted width instead of spanning the window.
    layout->addWidget(card, 0, Qt::AlignHCenter);

    // The stretch pushes the start button to the bottom margin.
    layout->addStretch(1);
    layout->addSpacing(0);

    // The button fill is white at alpha 26 of 255, about 10%.
    m_start = new OnboardingButton(tr("Start using Quillo"), QString(), QColor(255, 255, 255, 26));
    m_start->setAccessibleName(tr("Start using Quillo"));
    connect(m_start, &QAbstractButton::clicked, this, &SuccessView::finish);
    layout->addWidget(m_start);
    return content;
}

void SuccessView::showEvent(QShowEvent* event)
{
    DarkWindowFrame::showEvent(event);
    // The zero-delay timer lets the show finish before any client call starts. Since this runs on
    // every show, a hidden and reshown window restores the session again.
    QTimer::singleShot(0, this, &SuccessView::restoreSession);
}

void SuccessView::restoreSession()
{
    QPointer<SuccessView> self(this);
    AuthClient& client = m_manager.client();
    // The stored session installed once more: the service vouches for it again.
    client.session([self, &client](const AuthResult<AuthSession>& stored) {
        if (!self)
            return;
        // A missing or empty access token ends the chain as "no session": setSession is not called
        // and no Analytics event is sent.
        if (!stored.ok() || stored.value->accessToken.isEmpty()) {
            emit self->sessionRestored(QStringLiteral("no session"));
            return;
        }
        // This is shared by the install and re-read steps. It logs and records an unidentified
        // "Success View Shown" event, but emits "failed" only while the window still exists.
        auto failed = [self](const AuthError& error) {
            qCWarning(lcSession).noquote() << "Failed to set session: " + error.description();
            Analytics::shared().capture(QStringLiteral("Success View Shown"),
                {{QStringLiteral("identified"), false}, {QStringLiteral("error"), error.description()}});
            if (self)
                emit self->sessionRestored(QStringLiteral("failed"));
        };
        // The stored tokens are installed again; only on success is the session read once more, to
        // get the user that results.
        client.setSession(stored.value->accessToken, stored.value->refreshToken,
            [self, &client, failed](const AuthResult<AuthSession>& installed) {
            if (!self)
                return;
            if (!installed.ok()) {
                failed(installed.error);
                return;
            }
            client.session([self, failed](const AuthResult<AuthSession>& current) {
                if (!self)
                    return;
                if (!current.ok()) {
                    failed(current.error);
                    return;
                }
                // The e-mail lookup is started before the address is checked, so it runs in both
                // the "no email" and "identified" cases.
                self->m_manager.fetchUserEmail();
                const std::optional<QString> email = current.value->user.email;
                // With no address the outcome is "no email", and no "Success View Shown" event is
                // recorded at all.
                if (!email || email->isEmpty()) {
                    emit self->sessionRestored(QStringLiteral("no email"));
                    return;
                }
                Analytics::shared().identify(*email, {{QStringLiteral("email"), *email}});
                Analytics::shared().capture(QStringLiteral("Success View Shown"),
                    {{QStringLiteral("email"), *email}, {QStringLiteral("identified"), true}});
                qCInfo(lcSession) << "identified";
                emit self->sessionRestored(QStringLiteral("identified"));
            });
        });
    });
}

void SuccessView::finish()
{
    // The address is the manager's at tap time, which may differ from the one identified in
    // restoreSession.
    Analytics::shared().capture(QStringLiteral("Success View Complete"),
        {{QStringLiteral("email"), m_manager.email()}});
    // An empty onFinish is allowed; then the tap only records the event.
    if (m_onFinish)
        m_onFinish();
}
