// Settings file benchmark: the reads the window makes at start (window
// state, recent files and the single values) over a settings file of the
// usual keys plus one long value, at 1 MB and at 50 MB; each figure beside a
// baseline measured in the same run (as many bare reads of the same file,
// decoded into lines). Also says whether the window's save rewrote it.
//
//   bench_settings          (runs in a temporary home folder, removed afterwards)
#include "BenchHome.h"

#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(const std::function<void()>& work)
{
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void Row(const char* what, double value, const char* baselineName, double baseline)
{
    std::printf("%-40s %10.3f ms | %-32s %10.3f ms | x%.2f\n", what, value, baselineName, baseline,
                baseline > 0 ? value / baseline : 0.0);
}

QByteArray SettingsFile(qint64 valueBytes)
{
    QByteArray text = "[UiState]\nTop=120\nLeft=80\nWidth=400\nHeight=600\nViewIndex=2\nDocUiProject=3\n"
                      "DocFontSize=16\nDisableMarkdown=0\nDetailExtend=0\nTagTitle=";
    text += QByteArray(valueBytes, 'v');
    text += "\n[Config]\nFirstRun=0\nPath=/home/user/Documents/quillo/db.qu\n"
            "[Recent]\ndb0=/home/user/a.qudbx\ndb1=/home/user/b.qudbx\n";
    return text;
}

QByteArray Digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

int main()
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary home\n");
        return 1;
    }
    bench::UseScratchHome(home.path());
    EnsureDocumentsFolder();
    const QString ini = GetIniPath();
    for (const qint64 megabytes : {1, 50}) {
        const QByteArray bytes = SettingsFile(megabytes * 1000 * 1000);
        {
            QFile file(ini);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(ini));
                return 1;
            }
        }
        const QByteArray before = Digest(ini);
        std::printf("settings file of %.1f MB (one value of %lld MB):\n", bytes.size() / 1e6,
                    static_cast<long long>(megabytes));
        QuUiState state;
        const double start = Milliseconds([&] {
            LoadSaveUiState(state, true);
            GetRecentFiles();
            GetClipboardClearSeconds();
            GetCsvImportLimitMiB();
            GetSyncServerHost();
            GetLastMessageAt();
        });
        // The same six reads of the whole file, each decoded into lines.
        const double bare = Milliseconds([&] {
            for (int read = 0; read < 6; ++read) {
                QFile file(ini);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                QStringList lines;
                for (const QByteArray& line : file.readAll().split('\n'))
                    lines.append(QString::fromUtf8(line));
                if (lines.isEmpty())
                    std::printf("no lines\n");
            }
        });
        Row("start-up reads (state, recent, values)", start, "6 reads of the file into lines", bare);
        // The window saves its state when it goes: a file it could not read
        // whole stays as it is.
        LoadSaveUiState(state, false);
        std::printf("  window state read: %dx%d, tag title of %lld characters; file %s by the save\n", state.Width,
                    state.Height, static_cast<long long>(state.TagTitle.size()),
                    Digest(ini) == before ? "kept" : "rewritten");
    }
    return 0;
}
