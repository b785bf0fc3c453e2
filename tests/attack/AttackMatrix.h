#pragma once
// Attacks the store as a plain mariadb client would, generated from the
// schema: every table and view x every write form x every session setting
// that changes how rows are numbered or checked x every role, and every
// routine an ordinary account may run with arguments that name other
// accounts' rows. What changed is judged by checksums root reads.
#include <QMap>
#include <QString>
#include <QStringList>

namespace attack {

struct MatrixScope {
    bool everySetting = true; // false: the default session only
    bool everyRoleBit = true; // false: one member role instead of one per permission bit
};

struct MatrixOutcome {
    int cases = 0;                  // statements or calls judged
    QMap<QString, int> failures;    // family -> failed cases
    QMap<QString, QStringList> roles;    // family -> the roles it failed as
    QMap<QString, QStringList> settings; // family -> the session settings it failed with
    QStringList examples;           // a few failed cases, as sent
};

// Runs the matrix against the server teststore::port() names (root there
// without a password), on a store it builds itself.
MatrixOutcome runMatrix(const MatrixScope& scope);

} // namespace attack
