// Record list benchmark: a generated notebook of 10,000 records, or as many
// as the argument says (a third of them links, every twentieth a favourite,
// a tenth tagged), listed by the store alone and into the window's list,
// painted, scrolled through and filtered by the search box, and the rows of a
// search deleted; each figure beside a baseline measured in the same run
// (plain Qt list views over the same titles; SQLCipher alone deleting the
// same records).
//
//   bench_ui [records]   (runs in a temporary home folder, removed afterwards)
#include "BenchHome.h"
#include "BenchNotebook.h"

#include "ui/list/RecordListDelegate.h"
#include "ui/list/RecordListModel.h"
#include "ui/list/RecordListView.h"
#include "ui/window/MainForm.h"

#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/QuStoreView.h"
#include "store/SqlScripts.h"

#include "platform/db/Connection.h"
#include "platform/db/KeyDerivation.h"

#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

// Used when no argument is given. An argument below 100 is raised to 100.
constexpr int kDefaultRecords = 10000;
// The same password is used to create and open the notebook and to key the bare SQLCipher copy,
// which must derive the same page key.
const QString kPassword = QStringLiteral("bench password");

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU milliseconds of the whole program, or of the calling thread.
double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    // CLOCK_PROCESS_CPUTIME_ID sums all threads, so a worker's CPU counts. CLOCK_THREAD_CPUTIME_ID
    // counts only the calling thread. For example, 2 s and 500,000,000 ns give 2500 ms.
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

template <typename Fn>
double BestMs(Fn&& fn, int runs = 3)
{
    // Starts above any real timing; the fastest of runs (3 by default) is returned.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// Confirm answers with confirmAnswer, which is false except around the delete, so any other
// confirmation is declined. File questions get empty names and notices return false.
class Prompts : public QuPrompts {
public:
    bool confirmAnswer = false;
    bool Confirm(QWidget*, const QString&) override { return confirmAnswer; }
    QString OpenFileName(QWidget*, const QuFileQuestion&) override { return {}; }
    QString SaveFileName(QWidget*, const QuFileQuestion&) override { return {}; }
    bool Notice(const QString&, const QString&) override { return false; }
};

// Counts the rows and keeps their titles. ClearRecordItems resets both, so a reused sink holds
// only the last listing.
class NullView : public QuStoreView {
public:
    int rows = 0;
    QStringList titles;
    void ClearRecordItems() override { rows = 0; titles.clear(); }
    void AddRecordItem(const QString&, const QString& title, bool, bool, bool, const QString&,
                       const QString&, const QString&) override
    {
        ++rows;
        titles << title;
    }
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString&, int32_t) override {}
};

// Prints the measured figure and its baseline side by side in fixed-width columns, both in the
// same unit.
void Row(const char* what, double value, const char* unit, const char* baseline, double base)
{
    std::printf("%-44s %10.2f %-8s  | %-40s %10.2f %s\n", what, value, unit, baseline, base, unit);
}

// Scrolls a view from top to bottom a page at a time, painting each page.
struct ScrollResult {
    double ms = 0;
    int pages = 0;
};
ScrollResult ScrollThrough(QAbstractItemView* view)
{
    ScrollResult result;
    QScrollBar* bar = view->verticalScrollBar();
    // Returns to the top first, so each call covers the whole range.
    bar->setValue(0);
    // Steps one viewport height at a time. For example, a maximum of 1000 with a step of 400
    // visits 0, 400 and 800, which counts 3 pages.
    const int step = view->viewport()->height();
    const auto start = Clock::now();
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        // repaint() paints at once rather than queuing an update, so the painting falls inside the
        // timed span.
        view->viewport()->repaint();
        ++result.pages;
    }
    result.ms = Ms(Clock::now() - start);
    return result;
}

// SQLCipher alone on a copy of the notebook: in one transaction, each
// record's rows deleted from the three tables by one prepared statement
// each, with the engine's defaults. CPU milliseconds, or -1.
double BareDeleteMs(const QString& path, const QString& password, const QStringList& uuids)
{
    // Reads the salt stored in the file so the key is derived as the notebook's own was. Returns
    // -1 if the salt cannot be read.
    db::FileSalt salt{};
    if (!db::ReadFileSalt(path, &salt))
        return -1;
    const QByteArray keyText =
        db::RawKeyText(db::DerivePageKey(password.toUtf8(), salt, db::kNotebookKdf));
    sqlite3* handle = nullptr;
    // If opening or keying fails, the handle is closed and -1 is returned. sqlite3_close_v2
    // accepts a null handle.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_key_v2(handle, "main", keyText.constData(), keyText.size()) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return -1;
    }
    db::ApplyCipherFormat(handle, "main");
    // The UTF-8 keys are built before the timing and outlive every step, because SQLITE_STATIC
    // binds their bytes without copying them.
    std::vector<QByteArray> keys;
    for (const QString& uuid : uuids)
        keys.push_back(uuid.toUtf8());
    bool ok = true;
    // Times the process CPU from BEGIN to COMMIT, to match the CPU figure of the window's delete.
    const double start = CpuMs();
    ok = sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // One prepared statement per table, reset and rebound for each uuid instead of prepared again.
    for (const char* sql : {"DELETE FROM record_headers WHERE uuid = ?", "DELETE FROM records WHERE uuid = ?",
                            "DELETE FROM record_backups WHERE uuid = ?"}) {
        sqlite3_stmt* statement = nullptr;
        ok = ok && sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK;
        for (const QByteArray& key : keys) {
            // After a failure, the remaining steps are skipped, the statement is still finalized,
            // and COMMIT is not attempted.
            if (!ok)
                break;
            sqlite3_bind_text(statement, 1, key.constData(), key.size(), SQLITE_STATIC);
            // A DELETE reports SQLITE_DONE even when no row matched.
            ok = sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
    }
    ok = ok && sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double ms = CpuMs() - start;
    sqlite3_close_v2(handle);
    // -1 when any step failed, so a failed baseline shows as a negative figure.
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    quillo::bench::UseScratchHome(home.path());
    QApplication app(argc, argv);
    EnsureDocumentsFolder();
    // For example, "50" gives 100, and a non-numeric argument (toInt gives 0) also gives 100.
    const int records = argc > 1 ? std::max(100, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultRecords;

    // A raw pointer is kept before the form takes ownership, so the delete step can switch
    // confirmAnswer later.
    auto ownPrompts = std::make_unique<Prompts>();
    Prompts* prompts = ownPrompts.get();
    TMainForm form(std::move(ownPrompts));
    form.DisableLaunchTask();
    form.TranslateUi();
    QuData& data = form.Data();
    const QString file = QDir(home.path()).filePath(QStringLiteral("bench.qudbx"));
    // The notebook is created and then opened with the upgrade script; either failure ends the
    // run.
    if (!data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), file, kPassword) ||
        !data.OpenDatabase(QString::fromUtf8(sql::kUpgradeScript), file, kPassword)) {
        std::fprintf(stderr, "notebook failed\n");
        return 1;
    }
    const QString csv = QDir(home.path()).filePath(QStringLiteral("records.csv"));
    if (!quillo::bench::ImportGeneratedRecords(data, csv, records)) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }
    // probe keeps the titles for the plain-view baselines and the row count printed below.
    NullView probe;
    data.LoadRecordList(QuSearch{QuViewAll, {}}, &probe);
    {
        // Every tenth record carries one or two tags.
        struct Tagger : NullView {
            // Collects the uuids in listing order. The index i steps by 10, and the tag is tag(i %
            // 7); for example, i = 30 gets tag2.
            QStringList uuids;
            void AddRecordItem(const QString& uuid, const QString&, bool, bool, bool, const QString&,
                               const QString&, const QString&) override { uuids << uuid; }
        } all;
        data.LoadRecordList(QuSearch{QuViewAll, {}}, &all);
        for (int i = 0; i < all.uuids.size(); i += 10) {
            data.SetRecordTag(all.uuids[i], QStringLiteral("tag%1").arg(i % 7), true);
            // Every twentieth record also gets "work". For example, i = 20 gets tag6 and work, so
            // those records carry two tags.
            if (i % 20 == 0)
                data.SetRecordTag(all.uuids[i], QStringLiteral("work"), true);
        }
    }
    std::printf("%d records in the notebook\n\n", probe.rows);

    // A fixed size keeps the viewport height, and so the rows per page, the same on every run.
    form.resize(379, 564);
    form.show();
    form.ShowPage(QuPageList);
    QApplication::processEvents();

    // 1. Listing: the store alone, then into the window's model.
    NullView sink;
    const double storeMs = BestMs([&] { data.LoadRecordList(QuSearch{QuViewAll, {}}, &sink); });
    QuListScreen& listPage = form.List();
    auto* searchBox = form.findChild<QLineEdit*>(QStringLiteral("SearchBoxRecords"));
    auto* model = form.findChild<QuRecordListModel*>(QStringLiteral("RecordListModel"));
    // The ratio prints windowMs / storeMs; for example, 30 ms over 20 ms prints 1.50.
    const double windowMs = BestMs([&] { listPage.ListRecords(QuViewAll, QString()); });
    Row("ListRecords into the window, all", windowMs, "ms", "QuData::LoadRecordList alone", storeMs);
    std::printf("%-44s %10.2f x      (target: within 1.5 x)\n", "  ratio", windowMs / storeMs);

    // 2. First paint after a listing.
    auto* list = form.findChild<QuRecordListView*>(QStringLiteral("ListViewRecords"));
    QuRecordListDelegate* delegate = list->Delegate();
    // Baseline: a plain list with uniform item sizes over the same titles.
    QStringListModel titles(probe.titles);
    QListView plain;
    plain.setUniformItemSizes(true);
    plain.setModel(&titles);
    // Sized from the record list's viewport, so both views paint about the same number of rows.
    plain.resize(list->viewport()->size() + QSize(2, 2));
    plain.show();
    QApplication::processEvents();
    // Relisted just before the timed paint, with the delegate's counter reset, so the paint and
    // its row count are the first after a listing.
    listPage.ListRecords(QuViewAll, QString());
    delegate->ResetPaintedRows();
    const auto paintStart = Clock::now();
    list->viewport()->repaint();
    const double firstPaintMs = Ms(Clock::now() - paintStart);
    const long firstRows = delegate->PaintedRows();
    // Resetting the plain model makes its paint also the first after a reset.
    titles.setStringList(probe.titles);
    const auto plainStart = Clock::now();
    plain.viewport()->repaint();
    const double plainPaintMs = Ms(Clock::now() - plainStart);
    Row("first paint of the list", firstPaintMs, "ms", "plain QListView, same titles", plainPaintMs);
    std::printf("%-44s %10ld rows\n", "  rows painted by it", firstRows);

    // 3. A scroll through every row, a page at a time.
    delegate->ResetPaintedRows();
    const ScrollResult scrolled = ScrollThrough(list);
    const long scrolledRows = delegate->PaintedRows();
    const ScrollResult plainScrolled = ScrollThrough(&plain);
    // For example, 2000 rows painted in 500 ms gives 4000 rows/s.
    const double rowsPerSecond = scrolledRows / (scrolled.ms / 1000.0);
    Row("scroll through all rows, pages", scrolled.ms, "ms", "plain QListView, same scroll", plainScrolled.ms);
    // The last figure counts the rows shown at once, including a partial row; for example, a 500
    // px viewport with 50 px rows shows 11.
    std::printf("%-44s %10.0f rows/s (%ld rows in %d pages: %.1f per page, %d rows shown at a time)\n",
                "  painted rows per second", rowsPerSecond, scrolledRows, scrolled.pages,
                double(scrolledRows) / scrolled.pages, list->viewport()->height() / kRecordRowHeight + 1);

    // 4. Search-box keystrokes over all rows, with the repaint each brings.
    QSortFilterProxyModel proxy;
    // Case-insensitive, because the typed "record" has to match titles that begin with "Record".
    proxy.setSourceModel(&titles);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    plain.setModel(&proxy);
    const QString typed = QStringLiteral("record 12");
    std::vector<double> strokes;
    std::vector<double> plainStrokes;
    // Three rounds of the nine characters of "record 12" give 27 keystrokes per view; the median
    // is element 13 after sorting.
    for (int round = 0; round < 3; ++round) {
        // Each round types from an empty box and an empty proxy filter.
        searchBox->clear();
        proxy.setFilterFixedString(QString());
        for (int n = 1; n <= typed.size(); ++n) {
            const auto start = Clock::now();
            // The time covers setText and a repaint done at once, as one keystroke.
            searchBox->setText(typed.left(n));
            list->viewport()->repaint();
            strokes.push_back(Ms(Clock::now() - start));
            const auto plainStart2 = Clock::now();
            proxy.setFilterFixedString(typed.left(n));
            plain.viewport()->repaint();
            plainStrokes.push_back(Ms(Clock::now() - plainStart2));
        }
    }
    std::sort(strokes.begin(), strokes.end());
    std::sort(plainStrokes.begin(), plainStrokes.end());
    Row("search keystroke, median", strokes[strokes.size() / 2], "ms", "QSortFilterProxyModel, median",
        plainStrokes[plainStrokes.size() / 2]);
    Row("search keystroke, slowest", strokes.back(), "ms", "QSortFilterProxyModel, slowest", plainStrokes.back());
    // The rows left after the last keystroke of the last round.
    std::printf("%-44s %10d rows  (target: under 16 ms a keystroke)\n", "  rows shown after \"record 12\"",
                model->rowCount());
    // Cleared so the window's list shows every record again.
    searchBox->clear();

    // 5. The rows of a search deleted through the window's road: the search,
    // multiple selection, select all, the delete command with its OK, until
    // the list shows what is left; the window's thread ticks a 10 ms timer
    // meanwhile, and its longest gap tells how long it could not paint.
    listPage.ListRecords(QuViewAll, QString());
    // The copy is taken before the delete, so the bare baseline deletes the same rows from the
    // same state.
    const QString copy = file + QStringLiteral(".bare");
    QFile::remove(copy);
    if (!QFile::copy(file, copy)) {
        std::fprintf(stderr, "copy failed\n");
        return 1;
    }
    searchBox->setText(QStringLiteral("3"));
    listPage.ListBoxItemMultiSelClick();
    listPage.ButtonAllSelectClick();
    // The uuids are captured before the delete, for the bare baseline to delete.
    const QStringList doomed = model->CheckedUuids();
    double longestGap = 0;
    auto lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(10);
    // Each tick records the gap since the one before. With a 10 ms interval, a gap of 250 ms means
    // the window's thread went about 250 ms without running its loop.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, Ms(now - lastTick));
        lastTick = now;
    });
    QEventLoop waitForEnd;
    // The loop is entered only while a store job runs, so a delete that ends inside
    // ButtonAllDeleteClick does not wait forever.
    QObject::connect(&form, &TMainForm::StoreJobEnded, &waitForEnd, &QEventLoop::quit);
    // Answers the delete command's confirmation with OK; set back to false right after.
    prompts->confirmAnswer = true;
    ticker.start();
    // Reset so the first gap does not include the time spent setting up.
    lastTick = Clock::now();
    const auto deleteStart = Clock::now();
    // Process CPU includes any worker thread; thread CPU counts only the window's thread.
    const double cpuStart = CpuMs();
    const double windowCpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    listPage.ButtonAllDeleteClick();
    if (form.StoreJobRunning())
        waitForEnd.exec();
    // The final repaint falls inside the measured span, so the figures run until the list shows
    // what is left.
    list->viewport()->repaint();
    const double deleteCpu = CpuMs() - cpuStart;
    const double windowCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - windowCpuStart;
    const double deleteWall = Ms(Clock::now() - deleteStart);
    ticker.stop();
    prompts->confirmAnswer = false;
    const int left = model->TotalCount();
    // Runs after the window's delete, on the untouched copy; -1 if any step failed.
    const double bareCpu = BareDeleteMs(copy, kPassword, doomed);
    QFile::remove(copy);
    std::printf("\n");
    Row("delete a search's rows, CPU", deleteCpu, "ms", "SQLCipher alone, same deletes, CPU", bareCpu);
    std::printf("%-44s %10.2f ms     (%d rows of \"3\" deleted, %d left)\n", "  wall time", deleteWall,
                int(doomed.size()), left);
    std::printf("%-44s %10.2f ms     (painting, progress, taking the rows out)\n", "  of the CPU, the window's thread",
                windowCpu);
    std::printf("%-44s %10.2f ms     (target: 40,000 rows of 100,000 within 1 s of CPU)\n",
                "  longest gap of the window's thread", longestGap);
    form.close();
    return 0;
}
