#pragma once
// The generated notebook of the window benchmarks: records of a CSV file the
// store imports (a third of them links, every twentieth a favourite).
#include "store/QuData.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillo::bench {

inline QByteArray QuoteCsv(const QString& value)
{
    return "\"" + QuData::EscapeCsvField(value).toUtf8() + "\"";
}

inline QByteArray GenerateCsv(int records)
{
    QByteArray csv = "quillo,version:18, " + QByteArray::number(records) + " items\r\n"
                     "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    for (int i = 0; i < records; ++i) {
        const bool link = i % 3 == 0;
        const QString url = link ? QStringLiteral("https://site%1.example/%2").arg(i % 400).arg(i) : QString();
        const QString doc = QStringLiteral("# Record %1\nsome text of record %1").arg(i);
        csv += "\"" + QByteArray::number(1600000000 + i) + "\"," + QuoteCsv(QStringLiteral("Record %1").arg(i)) +
               "," + QuoteCsv(url) + ",\"" + QByteArray(i % 20 == 0 ? "1" : "0") + "\",\"\",\"\",\"\",\"\"," +
               QuoteCsv(doc) + "\r\n";
    }
    return csv;
}

// Imports the generated records into an open notebook through a CSV file at
// csvPath; false when the store refuses it.
inline bool ImportGeneratedRecords(QuData& data, const QString& csvPath, int records)
{
    QFile out(csvPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(GenerateCsv(records)) < 0)
        return false;
    out.close();
    return data.ImportCsv(csvPath);
}

} // namespace quillo::bench
