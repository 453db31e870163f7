// Makes one secret file beside a target, for a test that has a system call
// of it fail from outside (strace):
//   private_file_ops temporary <target>   a locked temporary, kept
//   private_file_ops write <target>       the target, written in one piece
// Exits 0 when the step reports success, 1 (with its reason on stderr) when
// it reports failure.
#include "platform/core/PrivateFile.h"

#include <QFile>

#include <cstdio>
#include <cstring>

using namespace quillo;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <temporary|write> <target>\n", argv[0]);
        return 2;
    }
    const QString target = QFile::decodeName(argv[2]);
    QString error;
    bool done = false;
    if (std::strcmp(argv[1], "temporary") == 0) {
        LockedTemporary temp;
        done = temp.Create(target, "part", &error);
    } else if (std::strcmp(argv[1], "write") == 0) {
        PrivateFileWriter writer(target);
        done = writer.Open() && writer.Write("written in one piece") && writer.Commit();
        error = writer.ErrorString();
    }
    if (!done) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
