// The client: the application object, the shared store's wiring, and the
// controller, which runs the log-in panel and everything after it.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include "app/BMController.h"
#include "app/startup/ApplicationWiring.h"
#include "model/RandomSource.h"
#include "platform/core/QuitSignals.h"
#include "platform/core/SecretHygiene.h"
#include "platform/core/UserDefaults.h"

namespace {

struct ClientOptions {
    QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Server host for the log-in panel."),
                            QStringLiteral("host")};
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Server port for the log-in panel."),
                            QStringLiteral("port")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("Account name for the log-in panel."),
                            QStringLiteral("name")};
    QCommandLineOption tlsCA{QStringLiteral("tls-ca"),
                             QStringLiteral("Certificate-authority file the server's certificate must verify "
                                            "against (kept in the settings; an empty name clears it)."),
                             QStringLiteral("file")};

    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(QStringLiteral("Tolvanex Enterprise client"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({host, port, user, tlsCA});
        parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A qVX or CSV file to import after the log-in."));
    }
};

// --help, --version and a wrong option are answered before the window system
// is opened: over ssh or on a console there is none. Qt's own window-system
// options are let through here; the application object takes them later.
void answerOptionsWithoutDisplay(int argc, char** argv, const ClientOptions& options)
{
    QCoreApplication early(argc, argv);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    options.addTo(parser);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
                             "name", "title", "visual", "qmljsdebugger"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    parser.process(early); // prints and exits on --help, --version and an error
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is deciphered: a crash must not write the records to a core file.
    platform::disableCoreDumps();
    QCoreApplication::setApplicationName(QStringLiteral("Tolvanex Enterprise"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvanex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TVX_VERSION)); // the about box and --version show it
    const ClientOptions options;
    answerOptionsWithoutDisplay(argc, argv, options);

    QApplication app(argc, argv);
    // The desktop entry and icon of an installed client; nothing when run from the build folder.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvanex.Enterprise"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tolvanex.Enterprise")));
    // Closing the last window quits through the controller, which clears
    // the clipboard and saves the view state first.
    QApplication::setQuitOnLastWindowClosed(false);

    // Server, port and account given here fill the log-in panel (never a password).
    // Read before anything is set up, so that nothing is left behind by an option.
    QCommandLineParser parser;
    options.addTo(parser);
    parser.process(app);
    const QCommandLineOption& host = options.host;
    const QCommandLineOption& port = options.port;
    const QCommandLineOption& user = options.user;
    const QCommandLineOption& tlsCA = options.tlsCA;

    RandomNumberInitFromSystem();
    BMController* controller = BMController::sharedApplicationController();
    // Before the temporary folder is made: a session's end or Ctrl+C quits as Quit does.
    platform::quitOnTerminationSignals([controller] { controller->startup().terminate(); });
    wireApplication(*controller);

    if (parser.isSet(host))
        platform::UserDefaults::setValue(QStringLiteral("ServerHostName"), parser.value(host));
    if (parser.isSet(port))
        platform::UserDefaults::setValue(QStringLiteral("PortNumber"), parser.value(port));
    if (parser.isSet(user))
        platform::UserDefaults::setValue(QStringLiteral("Username"), parser.value(user));
    if (parser.isSet(tlsCA)) {
        const QString file = parser.value(tlsCA);
        platform::UserDefaults::setValue(QStringLiteral("TLSCAFile"),
                                         file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath());
    }
    if (!parser.positionalArguments().isEmpty())
        controller->startup().setFileToOpenAtLaunch(parser.positionalArguments().constFirst());

    QTimer::singleShot(0, controller, [controller] {
        if (!controller->applicationDidFinishLaunching())
            controller->startup().terminate();
    });
    const int status = app.exec();
    delete controller;
    return status;
}
