#pragma once
// A start of the real window (offscreen) as the program's own main starts
// it, each start its own process: a first start in a fresh home and later
// starts in the same home. Time from the process's launch to the end of
// the window's first paint, and the CPU the process spent until then; the
// desktop set-up that a first start does (icons, MIME package, desktop
// entry and the desktop's update tools) runs on a worker after the first
// paint, and its end is timed beside. A benchmark program runs itself as
// the started program: its main hands "--start-child HOME LAUNCH FIGURES"
// to RunStartChild.
#include "BenchHome.h"

#include "app/AppVersion.h"
#include "settings/Settings.h"
#include "ui/desktop/DesktopPlatform.h"
#include "ui/window/MainForm.h"

#include "platform/core/ProcessGuard.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace quillo::bench {

namespace start_detail {

using Clock = std::chrono::steady_clock;

// Later starts measured after each first start, in the same home.
constexpr int kLaterStarts = 2;

inline double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

inline long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Start {
    double paintMs = 0;   // launch to the end of the first paint
    double paintCpu = 0;  // CPU of the process until then
    double setupMs = -1;  // launch to the end of the desktop set-up (-1: none ran)
    double totalCpu = 0;  // CPU of the process until the set-up's end
};

// Notes the end of the window's first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long launchNs) : m_launchNs(launchNs) {}
    bool painted = false;
    Start figures;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint) {
            painted = true;
            // Behind the paint: what the paint itself queued runs first,
            // as the program's first turn of its event loop does.
            QTimer::singleShot(0, this, [this] {
                figures.paintMs = (NowNs() - m_launchNs) / 1e6;
                figures.paintCpu = CpuMs();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long m_launchNs;
};

// One start of the program in `home`, as its main does it, reported on one
// line of the figures file.
inline int RunChild(const QString& home, long long launchNs, const QString& figuresPath)
{
    (void)MakeProcessUndumpable();
    UseScratchHome(home);
    try {
        EnsureDocumentsFolder();
    } catch (...) {
    }
    PreferX11Platform();
    int argc = 1;
    char name[] = "quillo";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QUILLO_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QUILLO_APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    KeepWindowSizeHintsSane(app);

    FirstPaint watch(launchNs);
    bool setupDone = false;
    {
        TMainForm form;
        // No update check over the network from a benchmark.
        form.DisableLaunchTask();
        form.installEventFilter(&watch);
        QObject::connect(&form.Shell(), &QuShell::FileAssociationDone, &form, [&](bool) {
            setupDone = true;
            watch.figures.setupMs = (NowNs() - launchNs) / 1e6;
        });
        form.FormCreate();
        form.show();
        // Until the first paint and, when it runs, the desktop set-up have
        // ended; then the program quits as the user's quit does, which
        // keeps the window's state for the next start.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            if (watch.figures.paintMs > 0 && !form.Shell().FileAssociationRunning())
                form.Shell().QuitProgram();
        });
        poll.start(5);
        QTimer::singleShot(120000, &form, [&] { form.Shell().QuitProgram(); });
        QApplication::exec();
    }
    watch.figures.totalCpu = CpuMs();
    if (!setupDone)
        watch.figures.setupMs = -1;
    QFile out(figuresPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    out.write(QByteArray::number(watch.figures.paintMs, 'f', 3) + ' ' +
              QByteArray::number(watch.figures.paintCpu, 'f', 3) + ' ' +
              QByteArray::number(watch.figures.setupMs, 'f', 3) + ' ' +
              QByteArray::number(watch.figures.totalCpu, 'f', 3) + '\n');
    return watch.painted ? 0 : 3;
}

// Starts this program as one start of the window in `home`.
inline bool Launch(const char* self, const QString& root, Start* figures)
{
    const std::string homeText = QFile::encodeName(root + QStringLiteral("/home")).toStdString();
    const std::string figuresPath = QFile::encodeName(root).toStdString() + "/start-figures";
    const std::string launch = std::to_string(NowNs());
    std::vector<std::string> args = {self, "--start-child", homeText, launch, figuresPath};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    FILE* in = std::fopen(figuresPath.c_str(), "r");
    if (!in)
        return false;
    const int n = std::fscanf(in, "%lf %lf %lf %lf", &figures->paintMs, &figures->paintCpu,
                              &figures->setupMs, &figures->totalCpu);
    std::fclose(in);
    return n == 4;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

} // namespace start_detail

// The child's side: one start in `home`, when the arguments ask for it
// (*handled then true); the exit code of the child.
inline int RunStartChild(int argc, char** argv, bool* handled)
{
    *handled = argc == 5 && std::strcmp(argv[1], "--start-child") == 0;
    if (!*handled)
        return 0;
    return start_detail::RunChild(QFile::decodeName(argv[2]), std::atoll(argv[3]), QFile::decodeName(argv[4]));
}

// Rounds of a first start in a fresh home and later starts in the same
// home, each round's figures and then the medians, the best and the
// ratios; false when a start failed.
inline bool MeasureStarts(int rounds)
{
    using namespace start_detail;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    char resolved[4096];
    const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0)
        return false;
    const std::string program(resolved, size_t(n));

    std::vector<double> firstMs, firstCpu, laterMs, laterCpu, setupMs, setupCpu;
    bool setUp = true;
    std::printf("%-8s %-12s %12s %12s %14s %12s\n", "round", "start", "paint ms", "CPU ms",
                "set-up end ms", "CPU all ms");
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir root;
        if (!root.isValid())
            return false;
        for (int start = 0; start <= kLaterStarts; ++start) {
            Start f;
            if (!Launch(program.c_str(), root.path(), &f)) {
                std::fprintf(stderr, "start %d of round %d failed\n", start, round + 1);
                return false;
            }
            const bool first = start == 0;
            std::printf("%-8d %-12s %12.1f %12.1f %14.1f %12.1f\n", round + 1, first ? "first" : "later",
                        f.paintMs, f.paintCpu, f.setupMs, f.totalCpu);
            if (first) {
                firstMs.push_back(f.paintMs);
                firstCpu.push_back(f.paintCpu);
                setupMs.push_back(f.setupMs);
                setupCpu.push_back(f.totalCpu);
                // What the first start's set-up leaves for the desktop.
                const QString data = root.path() + QStringLiteral("/home/.local/share");
                setUp = setUp && QFile::exists(data + QStringLiteral("/applications/quillo.desktop")) &&
                        QFile::exists(data + QStringLiteral("/mime/packages/quillo.xml"));
            } else {
                laterMs.push_back(f.paintMs);
                laterCpu.push_back(f.paintCpu);
            }
        }
    }
    std::printf("\n%-34s %12s %12s %8s\n", "to the first paint", "first start", "later start", "ratio");
    auto row = [](const char* name, double first, double later) {
        std::printf("%-34s %12.1f %12.1f %8.2f   (target <= 1.20)\n", name, first, later, first / later);
    };
    row("time, median (ms)", Median(firstMs), Median(laterMs));
    row("time, best (ms)", Best(firstMs), Best(laterMs));
    row("CPU, median (ms)", Median(firstCpu), Median(laterCpu));
    row("CPU, best (ms)", Best(firstCpu), Best(laterCpu));
    std::printf("first start's desktop set-up ended at %.1f ms (median), the process's CPU by then %.1f ms;\n"
                "desktop entry and MIME package written: %s\n",
                Median(setupMs), Median(setupCpu), setUp ? "yes" : "NO");
    return setUp;
}

} // namespace quillo::bench
