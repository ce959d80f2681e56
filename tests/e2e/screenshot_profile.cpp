// screenshot_profile CONFIG_FILE [--onboarded | --onboarding-step N] [--statistics] [--sign-in EMAIL]
// Prepares a user's profile for tests/e2e/screenshots.sh the way the application itself writes
// it: onboarding done (with the hold key as the voice key) or left at a page, dictations counted through the
// dashboard's own model over three weeks, and a session signed in at the auth service that
// QUILLO_AUTH_URL names (the stand-in), stored in the desktop's Secret Service as Quillo keeps it.
#include "AppConfig.h"
#include "AuthClient.h"
#include "Clock.h"
#include "DashboardViewModel.h"
#include "KeychainSecretStore.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace {

// Three dictations a week for three weeks, ending this week: a streak in its third week.
void countDictations(UserDefaults& defaults)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime at = now.addDays(-14);
    DashboardViewModel model(
        defaults, [&at] { return at; }, Qt::Monday);
    const qint64 words[] = {212, 87, 405, 160, 33, 98, 251, 64, 324};
    for (int i = 0; i < 9; ++i) {
        at = now.addDays(-14 + 7 * (i / 3)).addSecs(-60 * (3 - i % 3));
        model.recordTranscription(words[i]);
    }
}

// Signs EMAIL in at the auth service with the password grant and stores the session.
bool signIn(const QString& email)
{
    QNetworkAccessManager network;
    QUrl url = AppConfig::authUrl();
    url.setPath(url.path() + QStringLiteral("/auth/v1/token"));
    url.setQuery(QUrlQuery{{QStringLiteral("grant_type"), QStringLiteral("password")}});
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", AppConfig::authKey().toUtf8());
    QNetworkReply* reply = network.post(request,
        QJsonDocument(QJsonObject{{"email", email}, {"password", "screenshots"}}).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (!answer.contains("access_token")) {
        std::fprintf(stderr, "screenshot_profile: the auth service gave no session\n");
        return false;
    }

    KeychainSecretStore secrets;
    SystemClock clock;
    AuthClient client(AppConfig::authUrl(), AppConfig::authKey(), secrets, clock);
    bool stored = false;
    client.setSession(answer.value("access_token").toString(), answer.value("refresh_token").toString(),
        [&](const AuthResult<AuthSession>& result) {
        stored = result.value.has_value();
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The store is written asynchronously after the callback: give the keyring its round trip.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!stored)
        std::fprintf(stderr, "screenshot_profile: the session was not installed\n");
    return stored;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption onboarded("onboarded", "Onboarding done, the hold key as the voice key.");
    QCommandLineOption onboardingStep("onboarding-step", "Onboarding left at this page (0 to 8).", "step");
    QCommandLineOption statistics("statistics", "Nine dictations over three weeks.");
    QCommandLineOption signInOption("sign-in", "Sign this e-mail address in.", "email");
    parser.addOptions({onboarded, onboardingStep, statistics, signInOption});
    parser.addPositionalArgument("config", "Quillo's settings file.");
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    UserDefaults defaults(parser.positionalArguments().constFirst());
    if (parser.isSet(onboarded)) {
        defaults.setBool("hasCompletedOnboarding", true);
        defaults.setBool("isFnKeyEnabled", true);
    }
    if (parser.isSet(onboardingStep))
        defaults.setInt("LastOnboardingStep", parser.value(onboardingStep).toInt());
    if (parser.isSet(statistics))
        countDictations(defaults);
    defaults.sync();
    if (parser.isSet(signInOption) && !signIn(parser.value(signInOption)))
        return 1;
    return 0;
}
