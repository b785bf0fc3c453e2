#pragma once
// The administrator's scripts (scripts/), run as an administrator runs them.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace teststore {

struct ScriptRun {
    int exitCode = -1; // -1: it did not finish within the time (then it was killed)
    QString output;    // standard output and error together
};

inline ScriptRun runAdminScript(const QString& script, const QStringList& arguments,
                                const std::vector<std::pair<QString, QString>>& environment = {},
                                int timeoutMs = 180000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TVX_PROJECT_DIR "/scripts/") + script, arguments);
    ScriptRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = QString::fromUtf8(process.readAll());
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

} // namespace teststore
