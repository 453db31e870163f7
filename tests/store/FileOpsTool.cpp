// Runs the store's file-writing operations on a notebook in a given folder,
// for a test that watches their system calls from outside:
//   store_file_ops <folder> <create|note|rekey|export>...
// Every operation is followed by a marker: unlink("<folder>/done-<n>") of a
// file that does not exist, so that the watcher knows where each one ended.
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <unistd.h>

using namespace quillo;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <create|note|rekey|export>...\n", argv[0]);
        return 2;
    }
    const QDir folder(QFile::decodeName(argv[1]));
    auto keys = std::make_shared<db::KeyCache>(test::kTestKdf);
    db::Connection connection(keys);
    db::Security security(keys);
    QuData data(&connection, &security);
    const QString book = folder.filePath(QStringLiteral("book.qudbx"));
    QString password = QStringLiteral("first");
    for (int i = 2; i < argc; ++i) {
        const QByteArray op(argv[i]);
        bool done = false;
        if (op == "create") {
            done = data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), book, password)
                   && data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), book, password);
        } else if (op == "rekey") {
            const QString next = password + QLatin1Char('+');
            done = data.ChangeDbPassword(password, next);
            password = next;
        } else if (op == "note") {
            QuRecord record;
            record.doc = QStringLiteral("a note");
            done = data.CreateRecord(record) == QuResultDone;
        } else if (op == "export") {
            done = data.ExportCsv(folder.filePath(QStringLiteral("export.csv")));
        }
        if (!done) {
            std::fprintf(stderr, "%s failed\n", op.constData());
            return 1;
        }
        ::unlink(QFile::encodeName(folder.filePath(QStringLiteral("done-%1").arg(i))).constData());
    }
    return 0;
}
