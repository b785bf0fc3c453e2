// tvx-create-store: prepares the shared store on a MariaDB/MySQL server and
// adds its users. Passwords come from the environment or are asked for on the
// terminal, never from the command line (other users could read them there).
#include "model/RandomSource.h"
#include "platform/core/SecretHygiene.h"
#include "store/schema/TVXStoreCreator.h"
#include "store/session/TlsOptions.h"

#include <cppconn/driver.h>
#include <cppconn/exception.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString askSecret(const char* envName, const QString& prompt)
{
    if (const char* fromEnv = std::getenv(envName))
        return QString::fromUtf8(fromEnv);
    std::cerr << prompt.toStdString() << ": " << std::flush;
    termios saved{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    return QString::fromStdString(line);
}

int fail(const QString& message)
{
    std::cerr << "tvx-create-store: " << message.toStdString() << '\n';
    return 1;
}

// The command line: where the server is, and what to do there.
struct ToolOptions {
    QCommandLineOption host{{QStringLiteral("H"), QStringLiteral("host")}, QStringLiteral("Server host (default 127.0.0.1)."),
                            QStringLiteral("host"), QStringLiteral("127.0.0.1")};
    QCommandLineOption port{{QStringLiteral("P"), QStringLiteral("port")}, QStringLiteral("Server port (default 3306)."),
                            QStringLiteral("port"), QStringLiteral("3306")};
    QCommandLineOption admin{{QStringLiteral("u"), QStringLiteral("admin")},
                             QStringLiteral("Administrator account (default root)."), QStringLiteral("account"),
                             QStringLiteral("root")};
    QCommandLineOption create{QStringLiteral("create"),
                              QStringLiteral("Create the database, its tables, the master password row "
                                             "and the unfiled group and type.")};
    QCommandLineOption replace{QStringLiteral("replace"), QStringLiteral("With --create: drop an existing tolvanexdb first.")};
    QCommandLineOption addUser{QStringLiteral("add-user"),
                               QStringLiteral("Add a store user (server account and its user row)."), QStringLiteral("name")};
    QCommandLineOption policyLength{QStringLiteral("policy-min-length"),
                                    QStringLiteral("Set the users' minimum password length (0: none)."), QStringLiteral("n")};
    QCommandLineOption policyFlag{QStringLiteral("policy-charset-flag"),
                                  QStringLiteral("Set what users' passwords must contain: 0 nothing, "
                                                 "1 letters, 4 digits, 5 letters and digits."),
                                  QStringLiteral("flag")};
    QCommandLineOption addAdmin{QStringLiteral("add-admin"),
                                QStringLiteral("Add a store administrator: a store user who may also create, "
                                               "change and delete the store's accounts (never root)."),
                                QStringLiteral("name")};
    QCommandLineOption demo{QStringLiteral("demo-content"),
                            QStringLiteral("With --add-user: add the demo store's types, groups and records, "
                                           "the new user a member of both groups.")};
    QCommandLineOption tlsCA{QStringLiteral("tls-ca"),
                             QStringLiteral("Certificate-authority file: the server's certificate must verify "
                                            "against this file or the system's authorities."),
                             QStringLiteral("file")};
    QCommandLineOption tlsFingerprint{QStringLiteral("tls-fingerprint"),
                                      QStringLiteral("Without --tls-ca: the SHA-256 fingerprint the server's "
                                                     "certificate must have (as openssl x509 -fingerprint "
                                                     "-sha256 shows it)."),
                                      QStringLiteral("SHA256")};
    QCommandLineOption trustServer{QStringLiteral("trust-server"),
                                   QStringLiteral("Without --tls-ca or --tls-fingerprint: take the certificate the "
                                                  "server presents, unverified, and print its fingerprint (for a "
                                                  "first run on the server's own host).")};
    QCommandLineOption allowUnencrypted{QStringLiteral("allow-unencrypted"),
                                        QStringLiteral("Connect to a server that does not offer TLS, unencrypted "
                                                       "(without it such a server is refused).")};
    QCommandLineOption upgradeGrants{QStringLiteral("upgrade-grants"),
                                     QStringLiteral("Give every existing store account, at every host of its "
                                                    "name, exactly the rights of server/grants.txt (the new rights "
                                                    "first, then what it held beyond them is revoked, so that "
                                                    "connected clients go on); installs the store's routines first.")};
    QCommandLineOption upgrade{QStringLiteral("upgrade-schema"),
                               QStringLiteral("Bring an existing store's tables and routines up to date, "
                                              "keeping every row, and grant its accounts the store's rights "
                                              "again as --upgrade-grants does (on a cluster, run it against "
                                              "one node: every node must answer within seconds, and the "
                                              "store's accounts cannot log in until the upgrade is over).")};

    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("With --upgrade-schema on a cluster: go on even while clients of the "
                                            "store are connected (a client's write can then stop the cluster).")};

    QList<QCommandLineOption> all() const
    {
        return {host, port, admin, create, replace, upgrade, addUser, addAdmin, policyLength, policyFlag, tlsCA,
                tlsFingerprint, trustServer, allowUnencrypted, upgradeGrants, demo, force};
    }
};

// Where and as whom the tool connects; other nodes of a cluster are reached
// the same way. Holds the administrator's password until the tool ends.
struct AdminLogin {
    sql::ConnectOptionsMap options;
    tvxsql::TlsPolicy tls;

    std::unique_ptr<sql::Connection> connect(const QString& host, const QString& port, QString* met = nullptr) const
    {
        sql::ConnectOptionsMap at = options;
        at["hostName"] = sql::SQLString(QStringLiteral("tcp://%1:%2").arg(host, port).toStdString());
        return tvxsql::connectWithTls(at, tls, met);
    }

    // Another node, asked a question or two: one that does not answer
    // within seconds (hung, or behind a dead line) is given up.
    std::unique_ptr<sql::Connection> connectToNode(const QString& host, int port) const
    {
        sql::ConnectOptionsMap at = options;
        at["hostName"] = sql::SQLString(QStringLiteral("tcp://%1:%2").arg(host).arg(port).toStdString());
        at["OPT_CONNECT_TIMEOUT"] = kNodeAnswerSeconds;
        at["OPT_READ_TIMEOUT"] = kNodeAnswerSeconds;
        at["OPT_WRITE_TIMEOUT"] = kNodeAnswerSeconds;
        return tvxsql::connectWithTls(at, tls, nullptr);
    }
    static constexpr int kNodeAnswerSeconds = 5;
};

// While an upgrade holds the store's accounts out, an interrupt waits until
// they are let in again: the signals are held and delivered afterwards.
class HeldSignals {
public:
    HeldSignals()
    {
        sigemptyset(&mSignals);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&mSignals, s);
        sigprocmask(SIG_BLOCK, &mSignals, &mBefore);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &mBefore, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t mSignals;
    sigset_t mBefore;
};

// The administrator's connection, or the message saying why there is none.
std::unique_ptr<sql::Connection> connectAsAdmin(const QCommandLineParser& parser, const ToolOptions& o,
                                                AdminLogin& login, QString& problem)
{
    const QString caFile = parser.value(o.tlsCA);
    tvxsql::TlsPolicy& policy = login.tls;
    policy = {caFile, parser.isSet(o.allowUnencrypted), {}, parser.isSet(o.trustServer)};
    if (parser.isSet(o.tlsFingerprint)) {
        policy.pinnedFingerprint = tvxsql::normalizedFingerprint(parser.value(o.tlsFingerprint));
        if (policy.pinnedFingerprint.isEmpty()) {
            problem = QStringLiteral("--tls-fingerprint takes a SHA-256 fingerprint: 64 hexadecimal digits, "
                                     "in pairs joined by colons or not");
            return nullptr;
        }
        if (!caFile.isEmpty()) {
            problem = QStringLiteral("give --tls-ca or --tls-fingerprint, not both");
            return nullptr;
        }
    }
    const QString adminPassword = askSecret("TVX_ADMIN_PASSWORD", QStringLiteral("Password of %1").arg(parser.value(o.admin)));
    QString met;
    try {
        login.options["userName"] = sql::SQLString(parser.value(o.admin).toStdString());
        login.options["password"] = sql::SQLString(adminPassword.toStdString());
        login.options["OPT_CHARSET_NAME"] = sql::SQLString("utf8mb4");
        auto connection = login.connect(parser.value(o.host), parser.value(o.port), &met);
        if (caFile.isEmpty() && policy.pinnedFingerprint.isEmpty() && !met.isEmpty())
            std::cerr << "tvx-create-store: took the server's certificate unverified (--trust-server); its SHA-256 "
                         "fingerprint is "
                      << met.toStdString() << "\n";
        return connection;
    } catch (const sql::SQLException& e) {
        if (e.getErrorCode() == tvxsql::kErrServerNotTrusted)
            problem = QStringLiteral("the server's certificate cannot be verified: no --tls-ca or --tls-fingerprint "
                                     "was given, and nothing was sent to it. It presents a certificate with the "
                                     "SHA-256 fingerprint %1. Check that fingerprint with the server's "
                                     "administrator (openssl x509 -noout -fingerprint -sha256 -in the server's "
                                     "certificate) and give it as --tls-fingerprint, or name the authority with "
                                     "--tls-ca; on the server's own host, --trust-server takes it as it is.")
                          .arg(met);
        else if (e.getErrorCode() == tvxsql::kErrTlsConnection)
            problem = tvxsql::tlsRefusalMessage(
                caFile, QString::fromUtf8(e.what()), QStringLiteral("--allow-unencrypted connects to it all the same."),
                QStringLiteral("Once you have checked the new certificate, --tls-fingerprint with its fingerprint "
                               "accepts it."));
        else
            problem = QStringLiteral("cannot connect: %1 (server error %2)").arg(QString::fromUtf8(e.what())).arg(e.getErrorCode());
        return nullptr;
    }
}

// The upgrade's DDL, replicated in total order, can freeze a cluster when it
// meets a client's write: without --force it runs only with no client
// connected. On a cluster the store's accounts are held out from before the
// session check until the upgrade is over, so that no client logs in between.
int upgradeStore(TVXStoreCreator& creator, const AdminLogin& login, bool force)
{
    const TVXStoreCreator::NodeConnector toNode = [&login](const QString& host, int port) {
        return login.connectToNode(host, port);
    };
    const bool cluster = creator.onCluster();
    if (cluster)
        if (const StoreResult reach = creator.reachEveryNode(toNode); !reach.ok)
            return fail(reach.message);
    StoreResult r;
    {
        std::optional<HeldSignals> held;
        // Lets the accounts in again on every way out of this block, an exception's too.
        struct Release {
            TVXStoreCreator* creator = nullptr;
            ~Release()
            {
                if (creator)
                    creator->releaseStoreAccounts();
            }
        } release;
        if (cluster) {
            held.emplace();
            int accounts = 0;
            if (const StoreResult hold = creator.holdOutStoreAccounts(&accounts); !hold.ok)
                return fail(hold.message);
            release.creator = &creator;
            std::cout << "Holding out the store's " << accounts << " accounts until the upgrade is over.\n"
                      << std::flush;
        }
        const StoreResult check = force ? StoreResult{} : creator.refuseWhileClientsConnected(toNode);
        if (!check.ok)
            r = StoreResult::failure(check.message + QStringLiteral(" (--force runs it all the same.)"));
        else
            r = creator.upgradeSchema();
        if (release.creator) {
            release.creator = nullptr;
            const StoreResult let = creator.releaseStoreAccounts();
            if (!let.ok)
                r = StoreResult::failure(r.message + QLatin1Char(' ') + let.message);
            else
                std::cout << "Let the store's accounts in again.\n";
        }
    }
    if (!r.ok)
        return fail(r.message);
    std::cout << r.message.toStdString() << '\n';
    return 0;
}

int addAccounts(TVXStoreCreator& creator, const QCommandLineParser& parser, const ToolOptions& o)
{
    if (parser.isSet(o.addAdmin)) {
        StoreUser user;
        user.name = parser.value(o.addAdmin);
        user.administrator = true;
        user.password = askSecret("TVX_ADMIN_USER_PASSWORD", QStringLiteral("Password of the new administrator %1").arg(user.name));
        if (auto r = creator.addStoreUser(user); !r.ok)
            return fail(r.message);
        std::cout << "Added the store administrator " << user.name.toStdString() << ".\n";
    }
    if (parser.isSet(o.addUser)) {
        StoreUser user;
        user.name = parser.value(o.addUser);
        user.password = askSecret("TVX_USER_PASSWORD", QStringLiteral("Password of the new user %1").arg(user.name));
        QString userID;
        if (auto r = creator.addStoreUser(user, &userID); !r.ok)
            return fail(r.message);
        std::cout << "Added the store user " << user.name.toStdString() << ".\n";
        if (parser.isSet(o.demo)) {
            if (auto r = creator.addDemoContent(userID); !r.ok)
                return fail(r.message);
            std::cout << "Added the demo types, groups and records.\n";
        }
    }
    return 0;
}

int setPolicy(TVXStoreCreator& creator, const QCommandLineParser& parser, const ToolOptions& o)
{
    bool lengthOk = true;
    bool flagOk = true;
    const int length = parser.value(o.policyLength).isEmpty() ? 0 : parser.value(o.policyLength).toInt(&lengthOk);
    const int flag = parser.value(o.policyFlag).isEmpty() ? 0 : parser.value(o.policyFlag).toInt(&flagOk);
    if (!lengthOk || !flagOk)
        return fail(QStringLiteral("the policy values must be numbers"));
    if (auto r = creator.setPasswordPolicy(length, flag); !r.ok)
        return fail(r.message);
    std::cout << "Set the password policy.\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::disableCoreDumps(); // the tool holds passwords too
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tvx-create-store"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TVX_VERSION));
    RandomNumberInitFromSystem();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates the store database tolvanexdb on a server and adds store users.\n"
        "Passwords: TVX_ADMIN_PASSWORD (server administrator), TVX_MASTER_PASSWORD (the store's\n"
        "master password), TVX_ADMIN_USER_PASSWORD (the added administrator), TVX_USER_PASSWORD (the added user);\n"
        "each is asked for when not set."));
    parser.addHelpOption();
    parser.addVersionOption();
    const ToolOptions o;
    parser.addOptions(o.all());
    parser.process(app);

    const bool policy = parser.isSet(o.policyLength) || parser.isSet(o.policyFlag);
    if (!parser.isSet(o.create) && !parser.isSet(o.upgrade) && !parser.isSet(o.addUser) && !parser.isSet(o.addAdmin)
        && !policy && !parser.isSet(o.upgradeGrants))
        return fail(QStringLiteral("nothing to do: give --create, --upgrade-schema, --add-admin NAME, --add-user NAME, --upgrade-grants "
                                   "or a policy option (see --help)"));

    QString problem;
    AdminLogin login;
    std::unique_ptr<sql::Connection> connection = connectAsAdmin(parser, o, login, problem);
    if (!connection)
        return fail(problem);
    TVXStoreCreator creator(std::move(connection));
    if (auto server = creator.checkServer(); !server.ok)
        return fail(server.message);

    if (parser.isSet(o.create)) {
        const QString master = askSecret("TVX_MASTER_PASSWORD", QStringLiteral("Master password of the new store"));
        if (auto r = creator.createStore(master, parser.isSet(o.replace)); !r.ok)
            return fail(r.message);
        std::cout << "Created the store tolvanexdb.\n";
    } else if (parser.isSet(o.upgrade)) {
        if (const int code = upgradeStore(creator, login, parser.isSet(o.force)); code != 0)
            return code;
    }
    // Accounts of an upgraded store hold none of its routines until granted again.
    const bool regrant = parser.isSet(o.upgradeGrants) || parser.isSet(o.upgrade);
    // The policy first: the passwords of accounts added in the same run must meet it.
    if (policy)
        if (const int code = setPolicy(creator, parser, o); code != 0)
            return code;
    if (const int code = addAccounts(creator, parser, o); code != 0)
        return code;
    if (regrant) {
        int accounts = 0;
        if (auto r = creator.upgradeGrants(&accounts); !r.ok)
            return fail(r.message);
        std::cout << "Granted the store's rights again to " << accounts << " accounts.\n";
    }
    return 0;
}
