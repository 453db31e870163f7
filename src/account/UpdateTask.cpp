/*
 * Downloads the files named by an update list into the staging folder and, once every one is
 * present and matches its MD5, passes their record to MarkUpdateReady. DownloadUpdates parses the
 * JSON list into a map sorted by name and refuses the whole list on any name that is not plain or
 * any link that is not https. It then prunes the staging folder: files that already match are kept
 * and dropped from the work list, and other top-level entries are deleted. The remaining items are
 * fetched one at a time by Fetch, capped by DownloadCap and polled for cancellation.
 * StartUpdateTask runs the whole job on a TaskHost worker and discards its result.
 */
#include "UpdateTask.h"

#include "codec/JsonFields.h"
#include "LoginSettings.h"
#include "settings/Settings.h"
#include "UpdateHandover.h"
#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "platform/https/HttpsClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <rapidjson/document.h>

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

namespace quillo {

bool IsPlainUpdateName(const QString& name)
{
    // Any ".." substring is refused, so "a..b" is too; both kinds of slash are refused whatever
    // the platform.
    if (name.isEmpty() || name == QLatin1String("."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String("..")) && !name.contains(QChar(0));
}

bool IsHttpsLink(const QString& link)
{
    return link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

namespace {

// The most bytes a download of item may bring.
std::uint64_t DownloadCap(const UPDATE_ITEM& item, const ACCOUNT_SETTINGS& settings)
{
    // Example: size 1000 with a margin of 4096 caps the download at 5096 bytes.
    if (item.size < 0)
        return settings.updateUnsizedMaxBytes;
    return static_cast<std::uint64_t>(item.size) + settings.updateSizeMarginBytes;
}

// Streams one download into path; false when the fetch failed. A download
// cut by its cap is removed: what it left is no file of the update.
bool Fetch(const QString& path, const UPDATE_ITEM& item, const ACCOUNT_SETTINGS& settings,
           const std::function<bool()>& cancelled)
{
    QFile file(path);
    // Truncate overwrites any partial file a previous run left under this name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        DebugLog(QStringLiteral("Cannot create the update file ") + path);
        return false;
    }
    HttpsOptions options;
    options.caBundle = settings.caBundle.toStdString();
    options.connectTimeoutMs = settings.connectTimeoutMs;
    options.totalTimeoutMs = settings.updateTimeoutMs;
    options.maxAnswerBytes = DownloadCap(item, settings);
    options.cancelled = cancelled;
    bool written = true;
    const HttpsAnswer answer =
        HttpsDownload(item.link.toStdString(), options, [&](const char* data, std::size_t size) {
            // Each chunk's write result goes back to HttpsDownload; a short write also makes the
            // fetch fail below.
            written = file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
            return written;
        });
    file.close();
    if (answer.error == HttpsError::TooLarge) {
        DebugLog(QStringLiteral("Update download larger than its cap: ") + path);
        file.remove();
        return false;
    }
    // Apart from a cap overrun, a failed download leaves its partial file; the next run's pruning
    // deletes it because its digest does not match.
    if (!answer.Completed() || answer.status != 200 || !written) {
        DebugLog(QStringLiteral("Update download failed: ") + path);
        return false;
    }
    return true;
}

} // namespace

bool DownloadUpdates(const QString& updateList, const std::function<bool()>& cancelled)
{
    try {
        // 1-2. The download list, ordered by name; the first entry of a name wins.
        const QByteArray utf8 = updateList.toUtf8();
        rapidjson::Document doc;
        doc.Parse(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (doc.HasParseError() || !doc.IsArray())
            return false;
        std::map<QString, UPDATE_ITEM> downloads;
        for (const rapidjson::Value& entry : doc.GetArray()) {
            if (entry.IsNull())
                continue;
            const QString name = GetJsonString(&entry, "name");
            UPDATE_ITEM item;
            item.md5 = GetJsonString(&entry, "md5");
            item.link = GetJsonString(&entry, "link");
            if (entry.IsObject() && entry.HasMember("size"))
                item.size = std::max<int64_t>(GetJsonInt(&entry, "size"), 0);
            if (!IsPlainUpdateName(name) || !IsHttpsLink(item.link)) {
                DebugLog(QStringLiteral("Update refused: a file name is not plain or a link is not https"));
                return false;
            }
            downloads.emplace(name, item);
        }
        // Reached when every entry was null.
        if (downloads.empty())
            return false;
        // Built before pruning erases already-staged entries, so the record names every file of
        // the update, not just the ones fetched now.
        std::vector<UPDATE_FILE> files;
        for (const auto& d : downloads)
            files.push_back(UPDATE_FILE{d.first, d.second.md5});

        // 3-5. The private staging folder: keep what matches, delete the rest.
        const QString folder = GetUpdaterFolder();
        if (folder.isEmpty())
            return false;
        QDir dir(folder);
        const QFileInfoList present =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& info : present) {
            if (info.isDir() && !info.isSymLink())
                continue; // subfolders are left alone
            const auto it = downloads.find(info.fileName());
            // A link under a listed name is deleted, never followed or kept.
            if (it != downloads.end() && !info.isSymLink() &&
                GetFileMd5(info.filePath()).compare(it->second.md5, Qt::CaseInsensitive) == 0) {
                downloads.erase(it); // already staged
                continue;
            }
            QFile::remove(info.filePath());
        }

        // 6-7. Fetch the rest in name order, checking each file.
        const ACCOUNT_SETTINGS settings = GetAccountSettings();
        bool ready = true;
        // The first failure ends the loop. Files already fetched stay staged, and the next run
        // keeps them if their digests match.
        for (const auto& d : downloads) {
            const QString path = dir.filePath(d.first);
            if (!Fetch(path, d.second, settings, cancelled)) {
                ready = false;
                break;
            }
            DebugLog(path);
            DebugLog(d.second.md5);
            // A file whose digest does not match is deleted at once, so it cannot be taken as
            // staged later.
            if (GetFileMd5(path).compare(d.second.md5, Qt::CaseInsensitive) != 0) {
                DebugLog(QStringLiteral("Update file does not match its digest: ") + path);
                QFile::remove(path);
                ready = false;
                break;
            }
        }
        // 8-9.
        if (!ready)
            return false;
        // Reached only when every listed file is staged and checked.
        return MarkUpdateReady(files);
    } catch (const JsonConvertError&) {
        DebugLog(QStringLiteral("Update refused: a size is not an integer"));
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Update task failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        DebugLog(QStringLiteral("Update task failed"));
    }
    return false;
}

void StartUpdateTask(TaskHost& host, const QString& updateList)
{
    // updateList is captured by value so the worker owns its copy; cancellation is polled through
    // the task context while the job runs.
    host.Start([updateList](TaskContext& ctx) {
        DownloadUpdates(updateList, [&ctx] { return ctx.StopRequested(); });
    });
}

} // namespace quillo
