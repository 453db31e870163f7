/*
 * Carries a staged self-update from the staging folder into the running program's folder across
 * two process starts. MarkUpdateReady writes an "Update" section to the settings file. The section
 * names the staged updater and the install folder, holds a JSON array of file names with MD5
 * digests, and sets a ready flag. On a normal start RunPendingUpdate reads that section back and
 * checks the staging folder against the array. It then either starts the staged copy of the
 * program with the argument "update" or, when no such copy was staged, copies the files in place
 * itself. The updater run copies each file through a temporary file and a rename, clears the
 * section and starts the installed program again. A failed check of the updater or its files
 * clears the section, so the next start goes on normally.
 */
#include "UpdateHandover.h"

#include "settings/Settings.h"
#include "UpdateTask.h"
#include "platform/core/DebugLog.h"
#include "platform/env/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

namespace quillo {

namespace {

// Keys of the "Update" section; the reader, ClearUpdateMark and MarkUpdateReady must all use the
// same names for the hand-over to find its record.
const QString kUpdate = QStringLiteral("Update");
const QString kUpdater = QStringLiteral("updater");
const QString kTarget = QStringLiteral("target");
const QString kReady = QStringLiteral("ready");
const QString kFiles = QStringLiteral("files");

// One snapshot of the section; files keeps the JSON text unparsed until ParseFiles checks it.
struct UPDATE_STATE {
    QString updater;
    QString target;
    bool ready = false;
    QString files;
};

// Missing keys come back as "" and ready as false, which every later check treats as no pending
// update.
UPDATE_STATE ReadUpdateState(const QString& ini)
{
    UPDATE_STATE s;
    env::IniRead(ini, [&](const env::IniDocument& doc) {
        s.updater = doc.ReadString(kUpdate, kUpdater, QString());
        s.target = doc.ReadString(kUpdate, kTarget, QString());
        s.ready = doc.ReadBool(kUpdate, kReady, false);
        s.files = doc.ReadString(kUpdate, kFiles, QString());
    });
    return s;
}

// Blanks the four values rather than removing them; ready=false alone is enough to stop any
// further hand-over. A failed save is only logged, so the mark may survive.
void ClearUpdateMark(const QString& ini)
{
    const bool saved = env::IniEdit(ini, [](env::IniDocument& doc) {
        doc.WriteString(kUpdate, kUpdater, QString());
        doc.WriteString(kUpdate, kTarget, QString());
        doc.WriteBool(kUpdate, kReady, false);
        doc.WriteString(kUpdate, kFiles, QString());
    });
    if (!saved)
        DebugLog(QStringLiteral("Cannot clear the update mark in ") + ini);
}

// Canonical form of an existing path; "" when it does not exist.
QString Canonical(const QString& path)
{
    // canonicalFilePath resolves links and "..", so both sides of the path comparisons below are
    // in the same form as RunningProgramPath.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Adds execute bits where the file has read bits.
void MakeExecutable(const QString& path)
{
    QFileDevice::Permissions p = QFile::permissions(path);
    // Owner execute is always added; group and other get it only when they can read. Example: 0640
    // becomes 0750.
    p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (p & QFileDevice::ReadGroup)
        p |= QFileDevice::ExeGroup;
    if (p & QFileDevice::ReadOther)
        p |= QFileDevice::ExeOther;
    QFile::setPermissions(path, p);
}

// The recorded staged files; false when the record is missing or damaged.
bool ParseFiles(const QString& text, std::vector<UPDATE_FILE>& files)
{
    files.clear();
    const QByteArray utf8 = text.toUtf8();
    rapidjson::Document doc;
    doc.Parse(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // An empty array is refused, so an accepted record always names at least one file.
    if (doc.HasParseError() || !doc.IsArray() || doc.Empty())
        return false;
    std::set<QString> seen;
    for (const rapidjson::Value& v : doc.GetArray()) {
        if (!v.IsObject() || !v.HasMember("name") || !v.HasMember("md5") || !v["name"].IsString() ||
            !v["md5"].IsString())
            return false;
        UPDATE_FILE f{QString::fromUtf8(v["name"].GetString(), static_cast<int>(v["name"].GetStringLength())),
                      QString::fromUtf8(v["md5"].GetString(), static_cast<int>(v["md5"].GetStringLength()))};
        // A name with path parts or a repeated name refuses the whole record; for example
        // [{"name":"a"...},{"name":"a"...}] gives false.
        if (!IsPlainUpdateName(f.name) || !seen.insert(f.name).second)
            return false;
        files.push_back(f);
    }
    return true;
}

// True when the staging folder holds exactly the recorded files (subfolders
// aside), each a regular file that still matches its digest.
bool VerifyStagedFiles(const QString& folder, const std::vector<UPDATE_FILE>& files)
{
    std::map<QString, QString> expected;
    for (const UPDATE_FILE& f : files)
        expected.emplace(f.name, f.md5);
    const QFileInfoList present = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                             QDir::NoDotAndDotDot);
    std::size_t matched = 0;
    for (const QFileInfo& info : present) {
        // Real subfolders are skipped, but a link to a folder is not, so it fails the symlink test
        // below.
        if (info.isDir() && !info.isSymLink())
            continue;
        const auto it = expected.find(info.fileName());
        if (it == expected.end() || info.isSymLink() || !info.isFile() ||
            GetFileMd5(info.filePath()).compare(it->second, Qt::CaseInsensitive) != 0) {
            DebugLog(QStringLiteral("Staged update file does not match: ") + info.filePath());
            return false;
        }
        ++matched;
    }
    // Catches missing files. Example: the record names a and b and the folder holds only a, so
    // matched is 1 against 2 and the check fails. An extra file c fails earlier because it is not
    // in the map.
    if (matched != expected.size()) {
        DebugLog(QStringLiteral("Staged update is incomplete in ") + folder);
        return false;
    }
    return true;
}

// Copies one staged file over the installed one through a temporary file
// beside it and a rename, so a failed copy leaves the installed file whole.
bool InstallFile(const QString& source, const QString& target, const QString& md5, bool program)
{
    const QFileInfo targetInfo(target);
    // Example: target "/opt/q/notes.so" gives "/opt/q/.notes.so.quillo-update", in the same folder
    // so that the rename stays on one file system.
    const QString temp = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                         QStringLiteral(".quillo-update");
    // QFile::copy does not overwrite, so a leftover temporary file from an earlier run must go
    // first.
    QFile::remove(temp);
    if (!QFile::copy(source, temp)) {
        QFile::remove(temp);
        return false;
    }
    // The copy is checked again against the digest, so a bad read or write never reaches the
    // rename.
    if (GetFileMd5(temp).compare(md5, Qt::CaseInsensitive) != 0) {
        QFile::remove(temp);
        return false;
    }
    // A replaced file keeps its mode; a new one gets owner read/write and read for all (0644).
    if (targetInfo.isFile())
        QFile::setPermissions(temp, QFile::permissions(target));
    else
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                        QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (program)
        MakeExecutable(temp);
    // On POSIX rename replaces the target in one step; until it succeeds the installed file is
    // untouched.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Checks the staged files once more and copies them into target. Every
// file that cannot be copied is logged; the others are still copied.
bool InstallStagedFiles(const QString& stagingFolder, const QString& target, const QString& filesText,
                        const QString& programName)
{
    std::vector<UPDATE_FILE> files;
    if (!ParseFiles(filesText, files)) {
        DebugLog(QStringLiteral("Update not installed: no record of the staged files"));
        return false;
    }
    if (!VerifyStagedFiles(stagingFolder, files)) {
        DebugLog(QStringLiteral("Update not installed: the staged files changed"));
        return false;
    }
    // No early exit: one failed copy does not stop the rest, and any failure makes the result
    // false. Both callers here ignore that result and clear the mark anyway.
    bool all = true;
    for (const UPDATE_FILE& f : files) {
        const QString destination = target + QLatin1Char('/') + f.name;
        if (!InstallFile(stagingFolder + QLatin1Char('/') + f.name, destination, f.md5, f.name == programName)) {
            DebugLog(QStringLiteral("Update copy failed: ") + destination);
            all = false;
        }
    }
    return all;
}

bool RunPendingUpdateUnguarded(int argc, char** argv)
{
    const QString ini = GetIniPath();
    // With AutoUpdate off (it defaults to on) nothing is checked and any ready mark stays as it
    // is.
    if (!env::IniReadBool(ini, QStringLiteral("Config"), QStringLiteral("AutoUpdate"), true))
        return false;
    const UPDATE_STATE state = ReadUpdateState(ini);
    const QString program = RunningProgramPath();
    if (program.isEmpty())
        return false;
    const QFileInfo programInfo(program);
    // A missing or null argv[1] gives "", which is taken as a normal start.
    const QString argument = argc > 1 && argv[1] ? QString::fromLocal8Bit(argv[1]) : QString();

    if (argument.compare(QLatin1String("update"), Qt::CaseInsensitive) != 0) {
        // The installed program starting normally.
        if (!state.ready || Canonical(state.target) != programInfo.absolutePath())
            return false;
        const QString stagingFolder = Canonical(GetUpdaterFolder());
        const QFileInfo updaterInfo(state.updater);
        // The recorded updater must sit directly in the staging folder and carry the running
        // program's file name; anything else is dropped.
        if (stagingFolder.isEmpty() || Canonical(updaterInfo.absolutePath()) != stagingFolder ||
            updaterInfo.fileName() != programInfo.fileName()) {
            DebugLog(QStringLiteral("Update mark names no staged updater; cleared"));
            ClearUpdateMark(ini);
            return false;
        }
        std::vector<UPDATE_FILE> files;
        if (!ParseFiles(state.files, files) || !VerifyStagedFiles(stagingFolder, files)) {
            DebugLog(QStringLiteral("Update not handed over: the staged files do not match their record"));
            ClearUpdateMark(ini);
            return false;
        }
        // The path is rebuilt from the canonical staging folder rather than taken from the stored
        // string.
        const QString updater = stagingFolder + QLatin1Char('/') + programInfo.fileName();
        if (QFileInfo(updater).isFile()) {
            MakeExecutable(updater);
            // The updater runs in the staging folder; true makes main end at once while the
            // updater carries on.
            if (QProcess::startDetached(updater, {QStringLiteral("update")}, stagingFolder))
                return true;
            DebugLog(QStringLiteral("Cannot start the updater ") + updater);
            ClearUpdateMark(ini);
            return false;
        }
        // The update does not replace the program itself: install it here.
        InstallStagedFiles(stagingFolder, programInfo.absolutePath(), state.files, programInfo.fileName());
        ClearUpdateMark(ini);
        return false;
    }

    // The staged updater's run: let the installed program end first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QString target = Canonical(state.target);
    // This process must be the recorded updater. A failed check still returns true, so main ends
    // without a window and the mark stays.
    if (!state.ready || Canonical(state.updater) != program || target.isEmpty() || !QFileInfo(target).isDir())
        return true;
    // This run's own folder is the staging folder, so it is the copy source.
    InstallStagedFiles(programInfo.absolutePath(), target, state.files, programInfo.fileName());
    // Cleared even when some copies failed, so a bad update is not retried at every start.
    ClearUpdateMark(ini);
    const QString installed = target + QLatin1Char('/') + programInfo.fileName();
    // Started with no arguments, so it takes the normal-start path; the mark is already cleared,
    // so it does not hand over again.
    if (!QProcess::startDetached(installed, {}, QString()))
        DebugLog(QStringLiteral("Cannot start the installed program ") + installed);
    return true;
}

} // namespace

QString RunningProgramPath()
{
    char buffer[4096];
    // Linux link to this executable. readlink appends no NUL, so the returned length n bounds the
    // bytes used.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    return Canonical(QFile::decodeName(QByteArray(buffer, static_cast<int>(n))));
}

bool MarkUpdateReady(const std::vector<UPDATE_FILE>& files)
{
    const QString folder = GetUpdaterFolder();
    const QString program = RunningProgramPath();
    if (folder.isEmpty() || program.isEmpty())
        return false;
    const QFileInfo programInfo(program);
    // The updater is the staged file carrying the running program's name. It only gets its execute
    // bit when that file was actually staged.
    const QString updater = folder + QLatin1Char('/') + programInfo.fileName();
    if (QFileInfo(updater).isFile())
        MakeExecutable(updater);

    // Writes the same array shape that ParseFiles reads back, stored as one string in the INI
    // file.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const UPDATE_FILE& f : files) {
        const QByteArray name = f.name.toUtf8();
        const QByteArray md5 = f.md5.toUtf8();
        w.StartObject();
        w.Key("name");
        w.String(name.constData(), static_cast<rapidjson::SizeType>(name.size()));
        w.Key("md5");
        w.String(md5.constData(), static_cast<rapidjson::SizeType>(md5.size()));
        w.EndObject();
    }
    w.EndArray();
    const QString filesText = QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));

    bool written = true;
    const bool saved = env::IniEdit(GetIniPath(), [&](env::IniDocument& doc) {
        // The && chain stops at the first failed write, and ready is written last, so it is set
        // only after the other three values were written.
        written = doc.WriteString(kUpdate, kUpdater, updater) && doc.WriteString(kUpdate, kTarget, programInfo.absolutePath()) &&
                  doc.WriteString(kUpdate, kFiles, filesText) && doc.WriteBool(kUpdate, kReady, true);
    });
    if (!saved || !written) {
        DebugLog(QStringLiteral("Cannot mark the update ready in ") + GetIniPath());
        return false;
    }
    return true;
}

bool RunPendingUpdate(int argc, char** argv)
{
    // Any exception becomes false, so main goes on with a normal start.
    try {
        return RunPendingUpdateUnguarded(argc, argv);
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Update hand-over failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        DebugLog(QStringLiteral("Update hand-over failed"));
    }
    return false;
}

} // namespace quillo
