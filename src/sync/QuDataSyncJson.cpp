// The client-update JSON, and the part of it that one upload seals.
#include "QuDataSync.h"
#include "QuDataSyncInternal.h"

#include "WipingAllocator.h"
#include "codec/JsonFields.h"
#include "platform/core/DebugLog.h"
#include "platform/core/SecretMemory.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

namespace quillo {

using namespace sync_internal;

namespace {

// Writes one member as a name and an unsigned value; the writer must be inside an object, and
// narrower header fields widen to uint32_t as they are passed.
template <typename Writer>
void WriteNumber(Writer& writer, const char* name, uint32_t value)
{
    writer.Key(name);
    writer.Uint(value);
}

} // namespace

// Writes the local record changes in the map's key order, leaving out any uuid that the cut's
// range does not hold. WriteClientSearchs uses the same HasRecord test, so a record and its header
// always land in the same part.
template <typename Writer>
void QuDataSync::WriteClientRecords(Writer& writer, const UploadCut& cut)
{
    writer.Key("records");
    writer.StartArray();
    for (auto it = m_clientRecords.begin(); it != m_clientRecords.end(); ++it) {
        const QString& uuid = it->first;
        const SYNC_RECORD& r = it->second;
        // A cut that spans from 0 to SIZE_MAX passes every record, even one whose uuid is not in
        // m_unitIndex.
        if (!HasRecord(cut, uuid))
            continue;
        writer.StartObject();
        WriteJsonText(writer, "uuid", uuid);
        WriteJsonText(writer, "title", r.title);
        WriteJsonText(writer, "password_mask", r.password_mask);
        WriteJsonText(writer, "password_tip", r.password_tip);
        WriteJsonText(writer, "url_account", r.url_account);
        WriteJsonText(writer, "url_password", r.url_password);
        WriteJsonText(writer, "doc", r.doc);
        WriteNumber(writer, "doc_size", r.doc_size);
        WriteNumber(writer, "created_at", r.created_at);
        WriteJsonText(writer, "record_md5", r.record_md5);
        writer.EndObject();
    }
    writer.EndArray();
}

// Filtered by the record range, not by a count of headers, so a header goes up in the same part as
// its record.
template <typename Writer>
void QuDataSync::WriteClientSearchs(Writer& writer, const UploadCut& cut)
{
    writer.Key("searchs");
    writer.StartArray();
    for (auto it = m_clientSearchs.begin(); it != m_clientSearchs.end(); ++it) {
        const QString& uuid = it->first;
        const SYNC_SEARCH& s = it->second;
        if (!HasRecord(cut, uuid))
            continue;
        writer.StartObject();
        WriteJsonText(writer, "uuid", uuid);
        WriteNumber(writer, "open_url_key", s.open_url_key);
        WriteNumber(writer, "paste_key", s.paste_key);
        WriteNumber(writer, "browser", s.browser);
        WriteNumber(writer, "favorited", s.favorited);
        WriteJsonText(writer, "tags", s.tags);
        WriteJsonText(writer, "url", s.url);
        writer.EndObject();
    }
    writer.EndArray();
}

// Takes only the first cut.tags entries in map order. With cut.tags = 2, n is 0 and then 1 for the
// two written, and the third entry sees n == 2 and ends the loop.
template <typename Writer>
void QuDataSync::WriteClientTags(Writer& writer, const UploadCut& cut)
{
    writer.Key("tags");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, t] : m_clientTags) {
        if (n++ >= cut.tags)
            break;
        writer.StartObject();
        WriteJsonText(writer, "uuid", uuid);
        WriteNumber(writer, "counts", t.counts);
        WriteJsonText(writer, "title", t.title);
        writer.EndObject();
    }
    writer.EndArray();
}

// The type test comes before the count, so only kDeletedTag entries use up cut.deletedTags;
// entries of any other type are skipped without being counted.
template <typename Writer>
void QuDataSync::WriteClientDeletedTags(Writer& writer, const UploadCut& cut)
{
    writer.Key("deleted_tags");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type != kDeletedTag)
            continue;
        if (n++ >= cut.deletedTags)
            break;
        writer.StartObject();
        WriteJsonText(writer, "uuid", uuid);
        writer.EndObject();
    }
    writer.EndArray();
}

// Counted the same way as the deleted tags: only kDeletedRecord entries count toward
// cut.deletedRecords.
template <typename Writer>
void QuDataSync::WriteClientDeletedRecords(Writer& writer, const UploadCut& cut)
{
    writer.Key("deleted_records");
    writer.StartArray();
    std::size_t n = 0;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type != kDeletedRecord)
            continue;
        if (n++ >= cut.deletedRecords)
            break;
        writer.StartObject();
        WriteJsonText(writer, "uuid", uuid);
        writer.EndObject();
    }
    writer.EndArray();
}

// The range is half-open over m_units places: unitsFrom = 3 and unitsBefore = 4 admit only the
// record at place 3, which is how SealClientUpdate tests one record alone. A uuid missing from
// m_unitIndex passes only the all-spanning cut.
bool QuDataSync::HasRecord(const UploadCut& cut, const QString& uuid) const
{
    if (cut.unitsFrom == 0 && cut.unitsBefore == SIZE_MAX)
        return true;
    const auto it = m_unitIndex.constFind(uuid);
    return it != m_unitIndex.constEnd() && it.value() >= cut.unitsFrom && it.value() < cut.unitsBefore;
}

// Reads every unread entry first, then writes the whole update with no cut. A database error
// during the read is logged and flagged, and the JSON still holds whatever was read before the
// error.
Utf8String QuDataSync::GetClientUpdateJson()
{
    if (m_connection && UnreadUnits(true) > 0) {
        try {
            // Connects only if the connection was closed, and closes it again when this block
            // ends, even on a throw.
            const ConnectedScope connected(*m_connection);
            ReadAhead(SIZE_MAX);
        } catch (const std::exception& e) {
            m_skipped = true;
            m_readFailed = true;
            DebugLog(QStringLiteral("Database error when call QueryClientUpdateRecord: ") + QString::fromUtf8(e.what()));
        }
    }
    return WriteClientUpdate(UploadCut());
}

// The members go out in a fixed order: checksum, records, headers, tags, deleted tags, then
// deleted records. The writers take their cuts in that order as well.
Utf8String QuDataSync::WriteClientUpdate(const UploadCut& cut)
{
    // The text holds every changed record in the clear: its buffer is wiped
    // as it grows and when it goes.
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, WipingAllocator> buffer;
    // The validating writer refuses a string that is not valid UTF-8, so bad text yields an empty
    // result rather than broken JSON.
    rapidjson::Writer<decltype(buffer), rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(buffer);
    writer.StartObject();
    writer.Key("checksum");
    writer.String("Quillo");
    WriteClientRecords(writer, cut);
    WriteClientSearchs(writer, cut);
    WriteClientTags(writer, cut);
    WriteClientDeletedTags(writer, cut);
    WriteClientDeletedRecords(writer, cut);
    writer.EndObject();
    // An empty string tells callers that nothing could be written; the sealed lambda in
    // SealClientUpdate turns it into an empty ByteArray without sealing.
    if (!writer.IsComplete()) {
        DebugLog(QStringLiteral("GetClientUpdateJson get problem here!"));
        return {};
    }
    return Utf8String(buffer.GetString(), buffer.GetSize());
}

// Trims the client maps with the same counting the writers use. Afterwards they hold exactly what
// WriteClientUpdate(cut) wrote, and everything else is dropped from them.
void QuDataSync::KeepOnly(const UploadCut& cut)
{
    // Erases each entry of the given type after the first count of them, in map order, and keeps
    // entries of any other type. With count 1 and three matching entries, the first stays and the
    // other two are erased.
    auto keepFirst = [](std::map<QString, int32_t>& journal, int32_t type, std::size_t count) {
        std::size_t n = 0;
        for (auto it = journal.begin(); it != journal.end();) {
            if (it->second == type && n++ >= count)
                it = journal.erase(it);
            else
                ++it;
        }
    };
    keepFirst(m_clientDeletedRecords, kDeletedRecord, cut.deletedRecords);
    keepFirst(m_clientDeletedTags, kDeletedTag, cut.deletedTags);
    // Guarded because std::next past the end is undefined; when cut.tags is at least the size,
    // every tag stays.
    if (cut.tags < m_clientTags.size())
        m_clientTags.erase(std::next(m_clientTags.begin(), static_cast<std::ptrdiff_t>(cut.tags)), m_clientTags.end());
    // Drops each record and header whose uuid lies outside the cut's range, as HasRecord decides.
    auto keepRange = [this, &cut](auto& map) {
        for (auto it = map.begin(); it != map.end();)
            it = HasRecord(cut, it->first) ? std::next(it) : map.erase(it);
    };
    keepRange(m_clientRecords);
    keepRange(m_clientSearchs);
}

// First reads entries in growing steps and seals all that has been read; if that fits, it goes up
// whole and the unread rest is held back. Otherwise the update is split into units and searched
// for the largest leading part that seals within maxBytes. An empty result means no part could be
// sealed. m_heldBack and m_tooLarge are reset on each call.
ByteArray QuDataSync::SealClientUpdate(std::size_t maxBytes, const std::function<ByteArray(const Utf8String&)>& seal)
{
    m_heldBack = 0;
    m_tooLarge.clear();
    // The plain JSON is wiped once sealed; an empty JSON is never passed to seal.
    auto sealed = [&](const UploadCut& cut) {
        Utf8String json = WriteClientUpdate(cut);
        const WipeOnExit<Utf8String> wiped(json);
        return json.empty() ? ByteArray() : seal(json);
    };
    // Reads on (in storage order) until what was read no longer fits or
    // fills 90 % of the frame: each guess from the sealed size of the last.
    // The sealed size has no lower bound in the text's (the cipher
    // compresses), so only sealing tells.
    ByteArray whole;
    // With no connection there is nothing more to read, and the reading phase is skipped.
    std::size_t unread = m_connection ? UnreadUnits(true) : 0;
    if (unread > 0) {
        try {
            const ConnectedScope connected(*m_connection);
            // The first guess: the frame's bytes of text, or what the last
            // session's seal tells of this notebook's texts.
            auto fill = [maxBytes](double ratio) {
                // Gives the rough size that, at the given sealed bytes per rough byte, would seal
                // to 97 % of the frame. With maxBytes 1,000,000 and ratio 0.5 this is 1,940,000.
                // The 1e-9 floor keeps a zero ratio from dividing by zero.
                return static_cast<std::size_t>(0.97 * double(maxBytes) / std::max(ratio, 1e-9));
            };
            // Never below what has been read already (m_unitsRough); with no ratio from a past
            // session, the first guess is the frame size itself.
            std::size_t target = std::max(m_unitsRough, m_sealRatio > 0 ? fill(m_sealRatio) : maxBytes);
            // At most 16 rounds of reading, so a ratio that keeps growing cannot loop on.
            for (int round = 0; round < 16; ++round) {
                ReadAhead(target);
                unread = UnreadUnits(true);
                whole = sealed(UploadCut());
                // Sealed bytes per rough byte, kept for the next guess and for later sessions:
                // 300,000 sealed bytes from 600,000 rough bytes gives 0.5.
                if (!whole.empty())
                    m_sealRatio = double(whole.size()) / double(std::max<std::size_t>(m_unitsRough, 1));
                // Stops when sealing failed, when nothing is left to read, when the part is over
                // the frame, or when it fills 90 % of it.
                if (whole.empty() || unread == 0 || whole.size() > maxBytes
                    || double(whole.size()) >= 0.9 * double(maxBytes))
                    break;
                // Grows by at least a quarter of what has been read (from 400,000 rough bytes to
                // at least 500,000), so every round reads more even when the ratio points lower.
                target = std::max(m_unitsRough + m_unitsRough / 4, fill(m_sealRatio));
            }
        } catch (const std::exception& e) {
            m_skipped = true;
            m_readFailed = true;
            unread = 0;
            DebugLog(QStringLiteral("Database error when call QueryClientUpdateRecord: ") + QString::fromUtf8(e.what()));
        }
        // Recounted with the argument-less UnreadUnits() for the held-back count; after a read
        // error it stays 0.
        unread = unread > 0 ? UnreadUnits() : 0;
        // What has been read fits in one frame: it goes up whole, and the entries still unread
        // wait for later syncs.
        if (!whole.empty() && whole.size() <= maxBytes) {
            m_heldBack = unread;
            if (m_heldBack > 0)
                DebugLog(QStringLiteral("The client update goes up in parts: %1 entries now, %2 in later syncs")
                             .arg(m_units.size())
                             .arg(m_heldBack));
            return whole;
        }
    }
    // When the reading phase sealed nothing, everything now in the maps is sealed.
    if (whole.empty())
        whole = sealed(UploadCut());
    // Returns an empty result when nothing could be sealed, and the whole message when it fits and
    // nothing is unread; past this line the update is split.
    if (whole.empty() || (whole.size() <= maxBytes && unread == 0))
        return whole;

    // What can go up on its own, in the order in which a part of the update
    // takes it: the journal, the tags, then each entry read, a record with
    // its header. Sizes are rough (UTF-16 units of the texts); the sealed
    // size decides.
    enum class Kind { DeletedRecord, DeletedTag, Tag, Record };
    // A unit is the smallest piece of the update that can go up on its own; bytes is its rough
    // size, and index is used only for records.
    struct Unit {
        Kind kind;
        QString uuid;
        std::size_t bytes;
        std::size_t index; // its place in m_units (records)
    };
    // The order here must match the order of cutOf and the writers: deleted records, deleted tags,
    // tags, then records in m_units order.
    std::vector<Unit> units;
    for (const auto& [uuid, type] : m_clientDeletedRecords) {
        if (type == kDeletedRecord)
            units.push_back({Kind::DeletedRecord, uuid, kEntryBytes, 0});
    }
    for (const auto& [uuid, type] : m_clientDeletedTags) {
        if (type == kDeletedTag)
            units.push_back({Kind::DeletedTag, uuid, kEntryBytes, 0});
    }
    for (const auto& [uuid, t] : m_clientTags)
        units.push_back({Kind::Tag, uuid, kEntryBytes + static_cast<std::size_t>(t.title.size()), 0});
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        const QString& uuid = m_units[i];
        // An entry whose record and header have both left the maps is not a unit.
        if (m_clientRecords.count(uuid) > 0 || m_clientSearchs.count(uuid) > 0)
            units.push_back({Kind::Record, uuid, RoughBytes(uuid), i});
    }

    // A record whose message alone exceeds the frame can never go up: it
    // stays unsynced, and the caller names it. Only records near the limit
    // (their texts may take three bytes a unit) are sealed alone to see.
    std::vector<Unit> fitting;
    fitting.reserve(units.size());
    for (const Unit& unit : units) {
        // Only a record near the limit is sealed alone. With maxBytes 1,000,000, a rough size of
        // 333,000 gives 1,000,024 and is tested, while 300,000 is assumed to fit.
        if (unit.kind == Kind::Record && unit.bytes * 3 + 1024 > maxBytes) {
            UploadCut alone;
            // A cut that carries no journal and no tags, only the one record at place index.
            alone.deletedRecords = alone.deletedTags = alone.tags = 0;
            alone.unitsFrom = unit.index;
            alone.unitsBefore = unit.index + 1;
            const std::size_t size = sealed(alone).size();
            // A seal that failed (size 0) counts as too large as well. Erasing the record and its
            // header takes them out of every later cut, and m_tooLarge keeps the uuid, the title
            // as held in the map, and the size.
            if (size > maxBytes || size == 0) {
                const auto record = m_clientRecords.find(unit.uuid);
                m_tooLarge.push_back({unit.uuid, record == m_clientRecords.end() ? QString() : record->second.title,
                                      size});
                DebugLog(QStringLiteral("The record %1 is not uploaded: its message alone takes %2 bytes of %3")
                             .arg(unit.uuid)
                             .arg(size)
                             .arg(maxBytes));
                m_clientRecords.erase(unit.uuid);
                m_clientSearchs.erase(unit.uuid);
                continue;
            }
        }
        fitting.push_back(unit);
    }
    units.swap(fitting);

    // The counts of journal and tag units, which cutOf needs to spend a unit count in list order.
    std::size_t journal = 0;
    std::size_t journalTags = 0;
    std::size_t tags = 0;
    for (const Unit& unit : units) {
        journal += unit.kind == Kind::DeletedRecord ? 1 : 0;
        journalTags += unit.kind == Kind::DeletedTag ? 1 : 0;
        tags += unit.kind == Kind::Tag ? 1 : 0;
    }
    // Maps a count n to a cut of the first n units in list order. With 2 deleted records, 1
    // deleted tag, 3 tags and n = 8, it takes all six of those and two records, and unitsBefore
    // becomes the m_units place of unit 8. When n reaches past the last unit, unitsBefore keeps
    // the value UploadCut starts with.
    auto cutOf = [&](std::size_t n) {
        UploadCut cut;
        cut.deletedRecords = std::min(n, journal);
        n -= cut.deletedRecords;
        cut.deletedTags = std::min(n, journalTags);
        n -= cut.deletedTags;
        cut.tags = std::min(n, tags);
        n -= cut.tags;
        const std::size_t first = journal + journalTags + tags;
        // Zero makes the record range empty, so the part carries no record.
        if (n == 0)
            cut.unitsBefore = 0; // no record
        else if (first + n < units.size())
            cut.unitsBefore = units[first + n].index;
        return cut;
    };
    // prefix[i] is the rough size of the first i units; prefix.back() is the rough size of them
    // all.
    std::vector<std::size_t> prefix(units.size() + 1, 0);
    for (std::size_t i = 0; i < units.size(); ++i)
        prefix[i + 1] = prefix[i] + units[i].bytes;
    // The largest count whose rough size, at the given bytes per rough byte,
    // stays within the target.
    auto countFor = [&](double ratio, double target) {
        // upper_bound finds the first prefix above the rough budget, and one step back is the
        // largest count within it. For prefix {0, 160, 400, 900} and a budget of 500, it lands on
        // 900 at place 3, so the count is 2.
        const auto end = std::upper_bound(prefix.begin(), prefix.end(), target / std::max(ratio, 1e-9));
        return static_cast<std::size_t>(std::distance(prefix.begin(), end)) - 1;
    };

    // Without the records too large, the rest may fit whole.
    if (!m_tooLarge.empty()) {
        ByteArray rest = sealed(cutOf(units.size()));
        if (!rest.empty() && rest.size() <= maxBytes) {
            m_heldBack = unread;
            return rest;
        }
        // When the rest does not fit, its sealed size becomes the starting point for the ratio
        // below.
        whole = std::move(rest);
    }
    // Narrow down between a count that fits and one that does not, each guess
    // from the sealed size of the last; a part that fills 90 % of the frame
    // is taken.
    ByteArray best;
    // fits is the largest count known to fit, and fails the smallest known not to; the whole unit
    // list counts as not fitting. The search ends when the two are adjacent.
    std::size_t bestCount = 0;
    std::size_t fits = 0;
    std::size_t fails = units.size();
    // The starting ratio is the sealed bytes per rough byte of the whole list.
    double ratio = prefix.back() > 0 ? double(whole.size()) / double(prefix.back()) : 1.0;
    // The guesses aim at 95 % of the frame, leaving room for the ratio to be off.
    const double target = 0.95 * double(maxBytes);
    for (int round = 0; round < 16 && fits + 1 < fails; ++round) {
        std::size_t n = countFor(ratio, target);
        // Each guess is clamped strictly between fits and fails, so every round narrows the span:
        // with fits 10 and fails 20, a guess of 25 becomes 19.
        n = std::max(fits + 1, std::min(n, fails - 1));
        ByteArray message = sealed(cutOf(n));
        // A seal that failed ends the search and keeps the best part found so far.
        if (message.empty())
            break;
        if (message.size() <= maxBytes) {
            fits = n;
            bestCount = n;
            best = std::move(message);
            if (double(best.size()) >= 0.9 * double(maxBytes))
                break;
            // The ratio is re-estimated from this part's own seal for the next guess.
            ratio = prefix[n] > 0 ? double(best.size()) / double(prefix[n]) : ratio;
        } else {
            fails = n;
            // A part with no rough size gives no ratio of its own, so the old ratio is doubled to
            // push the next guess lower.
            ratio = prefix[n] > 0 ? double(message.size()) / double(prefix[n]) : ratio * 2;
        }
    }
    // Not even one unit fits: the empty result tells the caller that nothing can go up.
    if (bestCount == 0)
        return {};
    // The maps now hold only the part being sent, so only that part is marked synced.
    KeepOnly(cutOf(bestCount));
    // Held back are the units left out of this part plus the entries never read; the records too
    // large for any frame are not counted.
    m_heldBack = units.size() - bestCount + unread;
    DebugLog(QStringLiteral("The client update goes up in parts: %1 entries now, %2 in later syncs")
                 .arg(bestCount)
                 .arg(m_heldBack));
    return best;
}

} // namespace quillo
