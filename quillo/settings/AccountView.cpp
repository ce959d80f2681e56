/*
 * Builds the settings account box and drives it from AccountSession's signals. showState switches
 * between the signed-in card and the Sign In button. Whenever either one is shown, a deferred
 * ShowWatcher asks the session to fetch the e-mail again, which is how a session handed back by
 * the browser appears. Sign In takes a fresh state from the session's SignInRequests and opens the
 * sign-in page carrying it. Sign Out hands off to the session and refreshes afterwards if the view
 * still exists. Page URLs are derived from the configured website URL.
 */
#include "AccountView.h"

#include "Announcement.h"
#include "AppConfig.h"
#include "Logging.h"
#include "AccountSession.h"
#include "SymbolIcons.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Runs `action` from the event loop each time `target` is shown.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* target, std::function<void()> action)
        : QObject(target)
        , m_action(std::move(action))
    {
        // The watcher is parented to the target, so the filter and the action go away with the
        // widget.
        target->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Deferred to the event loop so the action runs after the show has been processed. With
        // `this` as context, a watcher destroyed meanwhile drops the call.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, m_action);
        // The base filter returns false, so the event still reaches the target.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

void openInBrowser(const QUrl& url)
{
    // An invalid or scheme-less URL, such as one built from an empty website setting, is skipped
    // without a warning.
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (!QDesktopServices::openUrl(url))
        qCWarning(lcApp) << "No browser opened the web application's page";
}

QPushButton* cardButton(const QString& text, const QString& symbol, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setIcon(SymbolIcons::icon(symbol, button->palette().color(QPalette::ButtonText)));
    button->setAccessibleName(accessibleName);
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

// Floats the window that shows `card` once that window is the key window: at once when the card
// appears in the active window, else at the window's activation while the card shows (the window
// manager activates a window a while after it maps, and another window of ours may have the
// keyboard meanwhile). The activation reaches the card as it reaches every shown child.
class KeyWindowFloater : public QObject {
public:
    explicit KeyWindowFloater(QWidget* card)
        : QObject(card)
        , m_card(card)
    {
        card->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool shownOrActivated = event->type() == QEvent::Show || event->type() == QEvent::WindowActivate;
        // Both events are checked because either may come last: the card may show in an already
        // active window, or the window may be activated after it maps.
        if (shownOrActivated && m_card->isVisible() && m_card->isActiveWindow())
            AccountView::floatWindow(m_card->window());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_card;
};

} // namespace

QUrl AccountView::managePage() { return AppConfig::websiteUrl(); }

QUrl AccountView::signInPage()
{
    QUrl url = AppConfig::websiteUrl();
    QString path = url.path();
    // Removes one trailing slash so that "/app/" becomes "/app/success" and not "/app//success";
    // an empty path gives "/success".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/success"));
    return url;
}

QUrl AccountView::signInPage(const QString& state)
{
    QUrl url = signInPage();
    QUrlQuery query(url);
    // Built on top of any query the website URL already carries, so existing items are kept.
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

AccountView::AccountView(AccountSession& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("accountCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The ID selector limits the rounded background to the card itself, not its child labels and
    // buttons.
    m_card->setStyleSheet(QStringLiteral("#accountCard { background: palette(alternate-base); border-radius: 12px; }"));
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(16);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new QLabel(tr("Account"), m_card);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    heading->addWidget(title);
    m_email = new QLabel(m_card);
    // Plain text, so an address is never read as markup.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette dim = m_email->palette();
    QColor text = dim.color(QPalette::WindowText);
    text.setAlphaF(0.7);
    dim.setColor(QPalette::WindowText, text);
    m_email->setPalette(dim);
    heading->addWidget(m_email);
    card->addLayout(heading);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_manage = cardButton(tr("Manage"), QStringLiteral("gear"), tr("Manage account"), m_card);
    m_manage->setDefault(true);
    m_signOut = cardButton(tr("Sign Out"), QStringLiteral("rectangle.portrait.and.arrow.right"), tr("Sign out"),
        m_card);
    buttons->addWidget(m_manage);
    buttons->addWidget(m_signOut);
    buttons->addStretch(1);
    card->addLayout(buttons);
    layout->addWidget(m_card);

    m_signIn = new QPushButton(tr("Sign In"), this);
    m_signIn->setAccessibleName(tr("Sign in"));
    layout->addWidget(m_signIn, 0, Qt::AlignHCenter);
    m_signOutNotice = new NoticeLabel(tr("Signed out on this computer. Quillo could not reach the account service, "
                                         "so the session may stay open on the web until it expires."),
        this);
    m_signOutNotice->setObjectName(QStringLiteral("signOutNotice"));
    m_signOutNotice->setWordWrap(true);
    m_signOutNotice->setAlignment(Qt::AlignHCenter);
    m_signOutNotice->hide();
    layout->addWidget(m_signOutNotice);

    connect(m_manage, &QPushButton::clicked, this, [] { openInBrowser(managePage()); });
    connect(m_signOut, &QPushButton::clicked, this, &AccountView::signOut);
    connect(m_signIn, &QPushButton::clicked, this, &AccountView::signIn);
    connect(&m_manager, &AccountSession::isSignedInChanged, this, &AccountView::showState);
    connect(&m_manager, &AccountSession::emailChanged, this, &AccountView::showState);
    // Once shown, the notice is hidden again only by showState when the session becomes signed in.
    connect(&m_manager, &AccountSession::signOutNotDelivered, m_signOutNotice, &QWidget::show);

    // Either state re-reads the session when it comes into view: after the browser handed the
    // session back, or to bring the e-mail up to date.
    new KeyWindowFloater(m_card);
    new ShowWatcher(m_card, [this] {
        qCInfo(lcSession) << "User is signed in. Updating it.";
        refreshSession();
    });
    new ShowWatcher(m_signIn, [this] {
        qCInfo(lcSession) << "Unauthenticated. Checking...";
        refreshSession();
    });
    // Sets the visibility to match the session as it is now, before any change signal arrives.
    showState();
}

void AccountView::showState()
{
    const bool signedIn = m_manager.isSignedIn();
    m_email->setText(m_manager.email());
    // The accessible name carries the address, because the dimmed label alone is not announced
    // with context.
    m_email->setAccessibleName(tr("Signed in as %1").arg(m_manager.email()));
    m_card->setVisible(signedIn);
    m_signIn->setVisible(!signedIn);
    if (signedIn)
        m_signOutNotice->hide();
}

void AccountView::refreshSession() { m_manager.fetchUserEmail(); }

void AccountView::floatWindow(QWidget* window)
{
    // Through the window handle: QWidget::setWindowFlags would unmap and map the window.
    QWindow* handle = window->windowHandle();
    // A window that has no native handle yet, or is already on top, is left alone, so repeated
    // calls do nothing.
    if (!handle || (handle->flags() & Qt::WindowStaysOnTopHint))
        return;
    // overrideWindowFlags only records the flag on the widget; the handle's setFlags then applies
    // it to the native window without remapping it.
    window->overrideWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
    handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
}

// Each press is a new sign-in request with its own state: the link that answers it is trusted.
void AccountView::signIn()
{
    qCInfo(lcSession) << "Opening the sign-in page";
    // begin() may evict the oldest pending states when eight are already open.
    openInBrowser(signInPage(m_manager.signInRequests().begin()));
}

void AccountView::signOut()
{
    QPointer<AccountView> self(this);
    // The session may answer after this view is destroyed; the QPointer turns that case into a
    // no-op.
    m_manager.signOut([self] {
        if (self)
            QTimer::singleShot(0, self, [self] { self->refreshSession(); });
    });
}
