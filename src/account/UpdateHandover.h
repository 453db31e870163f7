#pragma once
// The self-update hand-over at start-up.
//
// When the update task has staged and checked every new program file it
// calls MarkUpdateReady. At the next start RunPendingUpdate, the first thing
// the program does after EnsureDocumentsFolder and before any QApplication
// exists, checks the staged files against their recorded digests again and
// starts the staged copy of the program with the argument "update"; the
// installed program then ends. That run waits half a second, checks the
// files once more, copies them over the installed ones, clears the ready
// mark and starts the installed program again.
//
// main() calls it like this:
//
//     int main(int argc, char** argv)
//     {
//         quillo::EnsureDocumentsFolder();
//         if (quillo::RunPendingUpdate(argc, argv))
//             return 0;
//         QApplication app(argc, argv);
//         ...
//     }
//
// The same call covers both runs: a normal start and the "update" copy
// step (the first argument "update", letter case ignored).
#include <QString>

#include <vector>

namespace quillo {

struct UPDATE_FILE {
    QString name; // plain file name in the staging and installation folders
    QString md5;  // its MD5, hexadecimal
};

// Canonical full path of the running program's file; "" when unknown.
QString RunningProgramPath();

// Records in the settings file that the update is staged and checked: the
// staged updater (staging folder joined with the running program's file
// name), the folder of the running program and the staged files with their
// digests. Gives the staged program file its executable bit. Called on the
// update task's worker. False when nothing could be recorded.
bool MarkUpdateReady(const std::vector<UPDATE_FILE>& files);

// true: main() must end at once with 0 (the updater was started, or this
// was the updater's run). false: the start goes on normally. It never
// throws, and a hand-over that cannot be made clears the ready mark so that
// the program still starts.
bool RunPendingUpdate(int argc, char** argv);

} // namespace quillo
