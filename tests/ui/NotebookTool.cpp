// Another program on a notebook the window has open: its own process,
// connection and keys. One step, then it ends (0 when the step was done):
//   quillo_notebook_tool <file> <password> rekey <new password>
//   quillo_notebook_tool <file> <password> delete <uuid>
//   quillo_notebook_tool <file> <password> lock <uuid> <record password>
#include "platform/db/Connection.h"
#include "platform/db/Security.h"
#include "store/QuData.h"
#include "store/SqlScripts.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>

using namespace quillo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: %s <file> <password> <rekey|delete|lock> <argument>...\n", argv[0]);
        return 2;
    }
    const QString& file = args[1];
    const QString& password = args[2];
    const QString& step = args[3];
    auto keys = std::make_shared<db::KeyCache>();
    db::ConnectionLock lock;
    db::Connection connection(keys, lock);
    db::Security security(keys, lock);
    QuData data(&connection, &security);
    if (!data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, password)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    bool done = false;
    if (step == QLatin1String("rekey")) {
        done = data.ChangeDbPassword(password, args[4]);
    } else if (step == QLatin1String("delete")) {
        done = data.DeleteRecord(args[4]);
    } else if (step == QLatin1String("lock") && args.size() > 5) {
        done = data.SetRecordLock(args[4], QString(), args[5], QString()) == QuResultDone;
    }
    if (!done)
        std::fprintf(stderr, "%s failed\n", argv[3]);
    return done ? 0 : 1;
}
