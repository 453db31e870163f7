/*
 * Registers the device with the device service and reads its answer. Execute builds the device
 * record with BuildDeviceJson and posts it with HttpsSend under the current account settings. On a
 * 200 answer it hands the body to ParseAnswer, which fills result with the list from
 * FilterUpdateList and any notice. StartLaunchTask runs this on a worker of a TaskHost and passes
 * result to the sink through ctx.Synchronize. The stored last-message time is sent in each record
 * and is replaced when a parsed notice is taken.
 */
#include "QuLaunch.h"

#include "codec/JsonFields.h"
#include "LoginSettings.h"
#include "settings/Settings.h"
#include "UpdateHandover.h"
#include "UpdateTask.h"
#include "platform/core/DebugLog.h"
#include "platform/core/Task.h"
#include "platform/https/HttpsClient.h"

#include <QFileInfo>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <exception>

namespace quillo {

namespace {

QString ProgramFolder()
{
    const QString program = RunningProgramPath();
    // An empty program path gives an empty folder, and the listed files are then compared at paths
    // of the form "/name".
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

} // namespace

QString BuildDeviceJson()
{
    try {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        w.SetIndent(' ', 2);
        w.StartObject();
        w.Key("platform");
        w.Int(GetPlatformCode());
        w.Key("platform_aid");
        w.Int(0);
        w.Key("client_version");
        w.Int(18);
        w.Key("platform_version");
        w.Int(0);
        w.Key("last_message_at");
        // The stored time is narrowed to uint32_t to match the Uint field.
        w.Uint(static_cast<uint32_t>(GetLastMessageAt()));
        WriteJsonText(w, "device_id", GetDeviceId());
        w.EndObject();
        return QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("Cannot write the device record: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        DebugLog(QStringLiteral("Cannot write the device record"));
    }
    // Reached only after an exception; Execute then posts an empty body.
    return QString();
}

bool NeedsUpdate(const QString& path, const QString& md5)
{
    const QFileInfo info(path);
    // A missing path, or one naming a directory, counts as a file that must be fetched.
    if (!info.exists() || !info.isFile())
        return true;
    return GetFileMd5(path).compare(md5, Qt::CaseInsensitive) != 0;
}

QString FilterUpdateList(const rapidjson::Value* answer, const QString& programFolder)
{
    const rapidjson::Value* entries = GetJsonArray(answer, "update");
    // No "update" array, or an empty one, gives an empty string, which is distinct from "[]",
    // meaning every listed file is current.
    if (!entries || entries->Empty())
        return QString();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartArray();
    for (const rapidjson::Value& entry : entries->GetArray()) {
        // Null entries are skipped, so they neither refuse the list nor appear in it.
        if (entry.IsNull())
            continue;
        const QString name = GetJsonString(&entry, "name");
        const QString md5 = GetJsonString(&entry, "md5");
        const QString link = GetJsonString(&entry, "link");
        // An entry without a size goes on without one: the download then
        // caps it by its own setting for unsized files, not by size 0.
        const bool sized = entry.IsObject() && entry.HasMember("size");
        const int32_t size = sized ? GetJsonInt(&entry, "size") : 0;
        // One bad name or link refuses the whole list, even when earlier entries were already
        // written; the partly written buffer is dropped.
        if (!IsPlainUpdateName(name) || !IsHttpsLink(link)) {
            DebugLog(QStringLiteral("Update list refused: a file name is not plain or a link is not https"));
            return QString();
        }
        // Only entries whose file is missing or differs reach the output.
        if (!NeedsUpdate(programFolder + QLatin1Char('/') + name, md5))
            continue;
        w.StartObject();
        WriteJsonText(w, "name", name);
        WriteJsonText(w, "md5", md5);
        WriteJsonText(w, "link", link);
        if (sized) {
            w.Key("size");
            w.Int(size);
        }
        w.EndObject();
    }
    w.EndArray();
    return QString::fromUtf8(buffer.GetString(), static_cast<int>(buffer.GetSize()));
}

// An empty folder argument falls back to the folder of the running program.
QuLaunch::QuLaunch(const QString& programFolder)
    : m_programFolder(programFolder.isEmpty() ? ProgramFolder() : programFolder)
{
}

bool QuLaunch::ParseAnswer(const QString& answer)
{
    if (answer.isEmpty())
        return false;
    const QByteArray utf8 = answer.toUtf8();
    rapidjson::Document doc;
    doc.Parse(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (doc.HasParseError())
        return false;
    try {
        // If FilterUpdateList throws, updateList keeps its earlier value; a throw while reading
        // the notice leaves the new list in place.
        result.updateList = FilterUpdateList(&doc, m_programFolder);
        const rapidjson::Value* message = GetJsonObject(&doc, "message");
        if (message) {
            const int32_t time = GetJsonInt(message, "time");
            const QString title = GetJsonString(message, "title");
            // A notice needs a positive time and a non-empty title. For example, time 0 or a
            // missing title leaves noticeFlag at 0 and the stored last-message time unchanged.
            if (time > 0 && !title.isEmpty()) {
                result.noticeFlag = 1;
                result.noticeTime = time;
                result.noticeTitle = title;
                result.noticeLink = GetJsonString(message, "link");
                // Stored so that the next device record reports this time as last_message_at.
                SetLastMessageAt(time);
            }
        }
    } catch (const JsonConvertError&) {
        return false; // reading ends at the malformed number
    }
    return true;
}

void QuLaunch::Execute(const std::function<bool()>& cancelled)
{
    try {
        const QString body = BuildDeviceJson();
        // A copy taken once, so an override made while the request runs does not change it.
        const ACCOUNT_SETTINGS settings = GetAccountSettings();
        HttpsRequest request;
        request.method = "POST";
        request.url = ("https://" + settings.deviceHost + "/api/a/boss/devices").toStdString();
        request.headerLines.push_back("Content-Type: application/json");
        request.body = body.toStdString();
        // Read limit 0 is passed here rather than accountReadTimeoutMs.
        const HttpsAnswer answer = HttpsSend(request, AccountRequestOptions(settings, 0, cancelled));
        // Any other status, an incomplete exchange or a failed parse leaves result at its defaults
        // or as far as it was read.
        if (answer.Completed() && answer.status == 200)
            ParseAnswer(QString::fromUtf8(answer.body.data(), static_cast<int>(answer.body.size())));
    } catch (...) {
        // Dropped: the result keeps what was read.
    }
}

void StartLaunchTask(TaskHost& host, QuLaunchSink& sink)
{
    QuLaunchSink* target = &sink;
    host.Start([target](TaskContext& ctx) {
        QuLaunch launch;
        // The worker's stop request serves as the cancel test for HttpsSend.
        launch.Execute([&ctx] { return ctx.StopRequested(); });
        // The sink gets the result even when the request failed or was cancelled.
        ctx.Synchronize([&] { target->HandleLaunchResult(launch.result); });
    });
}

} // namespace quillo
